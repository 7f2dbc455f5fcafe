// The directory client tests' fixture: a test directory of their own (with the entries that
// answer fixed result codes), configurations that reach it as its manager, a fake clock
// for every pause, and the default logger captured from the start, so that clients made in a
// test log into it.
//
// One test thread; the code under test may log from any thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/json/record.h"
#include "server/config/ldap.h"
#include "server/lib/ldap/client.h"
#include "server/lib/text/unicode.h"
#include "support/captured_log.h"
#include "support/slapd.h"
#include "tests/support/fake_clock.h"

namespace korva::server::lib::ldap {

inline constexpr char kPeopleBase[] = "ou=people,dc=korva,dc=test";
inline constexpr char kJohnDoe[] = "cn=John Doe,ou=people,dc=korva,dc=test";
// An organisational unit whose name holds characters outside ASCII, and its one user, as the
// directory writes them and in the normal form that requests carry.
inline constexpr char kMunichBase[] = "ou=Benutzer München,dc=korva,dc=test";
inline constexpr char kJuergenMueller[] = "cn=Jürgen Müller,ou=Benutzer München,dc=korva,dc=test";
inline constexpr char kJuergenMuellerNormal[] =
    "cn=J\\c3\\bcrgen M\\c3\\bcller,ou=Benutzer M\\c3\\bcnchen,dc=korva,dc=test";

class DirectoryClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::TrustTestCertificate();  // before this process's first LDAP call
    platform::Result<std::unique_ptr<support::Slapd>> launched =
        support::Slapd::Launch({.result_code_entries = true});
    ASSERT_TRUE(launched.has_value()) << launched.error().Text();
    slapd_ = std::move(*launched);
  }

  // Plain LDAP to the test directory on 127.0.0.1, bound as its manager; users under
  // ou=people, groups (none) under ou=groups.
  std::shared_ptr<config::LDAP> Config() const {
    auto config = std::make_shared<config::LDAP>();
    config->Scheme = "ldap";
    config->Hosts = {"127.0.0.1"};
    config->Port = slapd_->LdapPort();
    config->BindDN = support::Slapd::kAdminDN;
    config->BindPasswd = support::Slapd::kAdminPassword;
    config->ClientPoolSize = 1;
    config->UserSearchBase = config->LowerUserSearchBase = kPeopleBase;
    config->UserSearchFilter = "(objectClass=user)";
    config->GroupSearchBase = config->LowerGroupSearchBase = "ou=groups,dc=korva,dc=test";
    config->GroupSearchFilter = "(objectClass=groupOfNames)";
    config->UserUniqueAttribute = "sAMAccountName";
    config->GroupUniqueAttribute = "cn";
    return config;
  }

  // `Config`, with the users under kMunichBase, configured as an administrator may write it.
  std::shared_ptr<config::LDAP> MunichConfig() const {
    std::shared_ptr<config::LDAP> config = Config();
    config->UserSearchBase = "OU=Benutzer München,DC=korva,DC=test";
    config->LowerUserSearchBase = text::ToLower(config->UserSearchBase);
    return config;
  }

  // A client with the pool's numbers, logging into the captured log.
  static std::unique_ptr<Client> NewClient(std::shared_ptr<const config::LDAP> config) {
    return std::make_unique<Client>(std::move(config), platform::log::Default(), 20, 80, 3);
  }

  // A context whose waits pass at once (or, held, when the test advances the clock).
  platform::Context FakeTime() const { return platform::Context::Background().WithClock(clock_); }

  // The captured lines with this message.
  std::vector<platform::json::Document> LinesOf(std::string_view message) const {
    std::vector<platform::json::Document> found;
    for (platform::json::Document& line : logs_.Lines()) {
      if (line.value("msg", "") == message) {
        found.push_back(std::move(line));
      }
    }
    return found;
  }

  support::CapturedLog logs_;
  std::shared_ptr<support::FakeClock> clock_ = std::make_shared<support::FakeClock>();
  std::unique_ptr<support::Slapd> slapd_;
};

}  // namespace korva::server::lib::ldap
