// Helpers of the agent package's tests: one test directory for the test program
// (support/agent_directory.h), settings that reach it and a stand-in server, and a context on
// a fake clock.
//
// For the test thread; the suite's directory is started and stopped by GoogleTest's suite set-up
// and tear-down.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/agent.h"
#include "platform/context.h"
#include "platform/env/reader.h"
#include "support/agent_directory.h"
#include "support/slapd.h"
#include "support/temp_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/stand_in_server.h"

namespace korva::agent::testing {

inline constexpr char kRecoveryKey[] = "0123456789abcdef0123456789abcdef";
using support::kSmithAccount;
using support::kSmithNormalDN;

// Every test of a fixture shares one directory; tests of outages launch their own.
class DirectoryFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::TrustTestCertificate();  // before this process's first LDAP call
    platform::Result<std::unique_ptr<support::AgentDirectory>> suite =
        support::AgentDirectory::Launch();
    ASSERT_TRUE(suite.has_value()) << suite.error().Text();
    slapd_ = (*suite)->slapd.get();
    suite_ = *std::move(suite);
  }
  static void TearDownTestSuite() {
    slapd_ = nullptr;
    suite_.reset();
  }

  // The settings of a run against `slapd` and `server`, with its folders under `folder_`.
  config::Agent SettingsFor(const support::Slapd& slapd, const support::StandInServer& server,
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

  static inline std::unique_ptr<support::AgentDirectory> suite_;  // the suite's own server
  static inline support::Slapd* slapd_ = nullptr;
  support::TempDir folder_{"korva-agent"};
  support::StandInServer server_;
  std::shared_ptr<support::FakeClock> clock_ = std::make_shared<support::FakeClock>();
};

}  // namespace korva::agent::testing
