// Helpers of the agent package's tests: one test directory for the test program (the test
// domain and one account whose name the directory writes in a form other than the normal
// form), settings that reach it and a stand-in server, and a context on a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/agent.h"
#include "platform/context.h"
#include "platform/env/reader.h"
#include "platform/fake_clock.h"
#include "support/slapd.h"
#include "support/temp_dir.h"
#include "tests/support/stand_in_server.h"

namespace korva::agent::testing {

inline constexpr char kRecoveryKey[] = "0123456789abcdef0123456789abcdef";
// The account of agent.ldif, as the directory writes its name and in the normal form.
inline constexpr char kSmithAccount[] = "asmith";
inline constexpr char kSmithDN[] = "SN=Smith+CN=Smith\\, Anna,OU=people,DC=korva,DC=test";
inline constexpr char kSmithNormalDN[] = "cn=Smith\\, Anna+sn=Smith,ou=people,dc=korva,dc=test";

// The test domain with the account of agent.ldif.
inline platform::Result<std::unique_ptr<support::Slapd>> LaunchDirectory(
    const support::TempDir& folder) {
  const std::string fixtures = std::string(KORVA_SOURCE_DIR) + "/tests/fixtures/ldap/";
  const std::string ldif = folder.File("agent-directory.ldif");
  {
    std::ofstream out(ldif);
    out << std::ifstream(fixtures + "directory.ldif").rdbuf() << "\n"
        << std::ifstream(fixtures + "agent.ldif").rdbuf();
  }
  return support::Slapd::Launch({.ldif_path = ldif});
}

// The directory of a test suite, with the folder of its LDIF file.
struct SuiteDirectory {
  support::TempDir folder{"korva-ldif"};
  std::unique_ptr<support::Slapd> slapd;
};

// Every test of a fixture shares one directory; tests of outages launch their own.
class DirectoryFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::TrustTestCertificate();  // before this process's first LDAP call
    auto suite = std::make_unique<SuiteDirectory>();
    platform::Result<std::unique_ptr<support::Slapd>> slapd = LaunchDirectory(suite->folder);
    ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
    suite->slapd = std::move(*slapd);
    slapd_ = suite->slapd.get();
    suite_ = suite.release();
  }
  static void TearDownTestSuite() {
    delete suite_;  // NOLINT(cppcoreguidelines-owning-memory): the suite's own server
    suite_ = nullptr;
    slapd_ = nullptr;
  }

  // The settings of a run against `slapd` and `server`, with its folders under `folder_`.
  config::Agent SettingsFor(const support::Slapd& slapd, const test::StandInServer& server,
                            bool tls = false) const {
    config::Agent settings =
        platform::env::Read<config::Agent>(
            platform::env::FixedEnvironment({{"KORVA_SOCKET_PATH", folder_.File("run/agent.sock")},
                                             {"KORVA_RECOVERY_PATH", RecoveryFolder()},
                                             {"KORVA_RECOVERY_KEY", kRecoveryKey}}))
            .value();
    settings.Client.Host = "127.0.0.1";
    settings.Client.Port = server.Port();
    settings.ADScheme = tls ? "ldaps" : "ldap";
    settings.ADBindDN = support::Slapd::kBindDN;
    settings.ADBindPass = support::Slapd::kBindPassword;
    settings.ADPort = tls ? slapd.LdapsPort() : slapd.LdapPort();
    settings.ADSearchBase = support::Slapd::kBaseDN;
    return settings;
  }
  config::Agent Settings(bool tls = false) const { return SettingsFor(*slapd_, server_, tls); }

  std::string RecoveryFolder() const { return folder_.File("recovery"); }

  // A context whose waits pass at once (or, held, when the test advances the clock).
  platform::Context FakeTime() const { return platform::Context::Background().WithClock(clock_); }

  static inline SuiteDirectory* suite_ = nullptr;
  static inline support::Slapd* slapd_ = nullptr;
  support::TempDir folder_{"korva-agent"};
  test::StandInServer server_;
  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
};

}  // namespace korva::agent::testing
