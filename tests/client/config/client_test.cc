/*
 * Checks how the client's settings are read from environment variables and how they look once
 * logged. Three of the tests hand env::Read a fixed set of variables and examine the Result, which
 * holds either a Client or an error. The last one fills a Client by hand, turns it into a log
 * group with log::ValueOf and compares that group with a table of keys and kinds. The tests share
 * no state and can run in any order.
 */
#include "client/config/client.h"

#include <gtest/gtest.h>

namespace korva::client::config {
namespace {

namespace env = platform::env;
namespace log = platform::log;

// DefaultSettings() in client_testing.h reads the same empty environment, so a default that
// changes here also changes what the other client tests start from.
TEST(ClientSettingsTest, DefaultsWhenNothingIsSet) {
  const platform::Result<Client> client = env::Read<Client>(env::FixedEnvironment({}));
  // Stops the test on a failed read, because the checks below dereference the result and it holds
  // a Client only on success.
  ASSERT_TRUE(client) << client.error().Text();
  EXPECT_EQ(client->Scheme, "http");
  EXPECT_EQ(client->Host, "localhost");
  EXPECT_EQ(client->Port, 18080);
  EXPECT_FALSE(client->SecureSkip);
  EXPECT_EQ(client->BasicAuthUser, "");
  EXPECT_EQ(client->BasicAuthPasswd.String(), "");
  EXPECT_EQ(client->AccountAuthPasswd.String(), "");
  EXPECT_EQ(client->LDAPAuthPasswd.String(), "");
  EXPECT_EQ(client->RetryWaitMin, platform::kSecond);
  EXPECT_EQ(client->RetryWaitMax, platform::kSecond * 30);
  EXPECT_EQ(client->RetryMax, 4);
  EXPECT_FALSE(client->UseJsonFormat);
}

// The port, host, scheme and retry values differ from the defaults tested above, so a variable
// that went unread would show: the port would come back as 18080 instead of 8443.
TEST(ClientSettingsTest, ReadsEveryVariable) {
  const platform::Result<Client> client = env::Read<Client>(env::FixedEnvironment({
      {"API_SCHEME", "https"},
      {"API_HOST", "idm.example"},
      {"API_PORT", "8443"},
      {"API_SECURE_SKIP", "true"},
      {"API_BASIC_AUTH_USER", "basic"},
      {"API_BASIC_AUTH_PASSWORD", "basic-pass"},
      {"API_ACCOUNT_AUTH_USER", "account"},
      {"API_ACCOUNT_AUTH_PASSWORD", "account-pass"},
      {"API_LDAP_AUTH_USER", "ldap"},
      {"API_LDAP_AUTH_PASSWORD", ""},  // empty counts as not set
      {"CLIENT_RETRY_WAIT_MIN", "500ms"},
      {"CLIENT_RETRY_WAIT_MAX", "1m"},
      {"CLIENT_RETRY_MAX", "0"},
  }));
  ASSERT_TRUE(client) << client.error().Text();
  EXPECT_EQ(client->Scheme, "https");
  EXPECT_EQ(client->Host, "idm.example");
  EXPECT_EQ(client->Port, 8443);
  EXPECT_TRUE(client->SecureSkip);
  EXPECT_EQ(client->BasicAuthUser, "basic");
  // String() gives the password in the clear; only the logged form hides it.
  EXPECT_EQ(client->BasicAuthPasswd.String(), "basic-pass");
  EXPECT_EQ(client->AccountAuthUser, "account");
  EXPECT_EQ(client->AccountAuthPasswd.String(), "account-pass");
  EXPECT_EQ(client->LDAPAuthUser, "ldap");
  EXPECT_EQ(client->LDAPAuthPasswd.String(), "");
  // Durations are written with a unit: "500ms" becomes 500 milliseconds and "1m" becomes one
  // minute.
  EXPECT_EQ(client->RetryWaitMin, platform::kMillisecond * 500);
  EXPECT_EQ(client->RetryWaitMax, platform::kMinute);
  // Zero is a real setting and not the same as unset; if it were taken for unset, the default of 4
  // would come back.
  EXPECT_EQ(client->RetryMax, 0);
}

TEST(ClientSettingsTest, RefusesAPortThatIsNotANumber) {
  const platform::Result<Client> client =
      env::Read<Client>(env::FixedEnvironment({{"API_PORT", "abc"}}));
  ASSERT_FALSE(client);
  // The message names the variable and quotes the refused text, so the user can tell which setting
  // to correct.
  EXPECT_EQ(client.error().Text(), "API_PORT: invalid integer \"abc\"");
}

// Runs once with empty passwords and once with filled ones and expects the same output, so a log
// line does not even tell whether a password is set.
TEST(ClientSettingsTest, LogsEveryMemberInOrderWithPasswordsHidden) {
  for (const char* password : {"", "s3cret"}) {
    // Designated initializers must follow the order in which the members are declared, so
    // reordering the members of Client stops this from compiling.
    const Client client{.Scheme = "https",
                        .Host = "idm.example",
                        .Port = 8443,
                        .SecureSkip = true,
                        .BasicAuthUser = "basic",
                        .BasicAuthPasswd = server::config::Secret(password),
                        .AccountAuthUser = "account",
                        .AccountAuthPasswd = server::config::Secret(password),
                        .LDAPAuthUser = "ldap",
                        .LDAPAuthPasswd = server::config::Secret(password),
                        .RetryWaitMin = platform::kSecond,
                        .RetryWaitMax = platform::kSecond * 30,
                        .RetryMax = 4,
                        .UseJsonFormat = false};
    const log::Value value = log::ValueOf(client);
    ASSERT_EQ(value.GetKind(), log::Value::Kind::kGroup);
    const std::vector<log::Attr>& members = value.AsGroup();
    // The logged members in order. Passwords count as strings because their mask is text, while
    // the waits keep the duration kind instead of turning into numbers.
    const struct {
      std::string_view key;
      log::Value::Kind kind;
    } expected[] = {
        {"scheme", log::Value::Kind::kString},
        {"host", log::Value::Kind::kString},
        {"port", log::Value::Kind::kInt64},
        {"secureSkip", log::Value::Kind::kBool},
        {"basicAuthUser", log::Value::Kind::kString},
        {"basicAuthPasswd", log::Value::Kind::kString},
        {"accountAuthUser", log::Value::Kind::kString},
        {"accountAuthPasswd", log::Value::Kind::kString},
        {"ldapAuthUser", log::Value::Kind::kString},
        {"ldapAuthPasswd", log::Value::Kind::kString},
        {"retryWaitMin", log::Value::Kind::kDuration},
        {"retryWaitMax", log::Value::Kind::kDuration},
        {"retryMax", log::Value::Kind::kInt64},
        {"useJsonFormat", log::Value::Kind::kBool},
    };
    // Must hold before the loop and the fixed indices below: both rely on exactly 14 members, 0 to
    // 13.
    ASSERT_EQ(members.size(), std::size(expected));
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].key, expected[i].key);
      EXPECT_EQ(members[i].value.GetKind(), expected[i].kind) << members[i].key;
    }
    // The indices follow the table above, so 10 is retryWaitMin; a member inserted in the middle
    // shifts the ones after it.
    EXPECT_EQ(members[0].value.AsString(), "https");
    EXPECT_EQ(members[1].value.AsString(), "idm.example");
    EXPECT_EQ(members[2].value.AsInt64(), 8443);
    EXPECT_TRUE(members[3].value.AsBool());
    EXPECT_EQ(members[4].value.AsString(), "basic");
    EXPECT_EQ(members[5].value.AsString(), "***");
    EXPECT_EQ(members[7].value.AsString(), "***");
    EXPECT_EQ(members[9].value.AsString(), "***");
    EXPECT_EQ(members[10].value.AsDuration(), platform::kSecond);
    EXPECT_EQ(members[11].value.AsDuration(), platform::kSecond * 30);
    EXPECT_EQ(members[12].value.AsInt64(), 4);
    EXPECT_FALSE(members[13].value.AsBool());
  }
}

}  // namespace
}  // namespace korva::client::config
