/*
 * Checks that a secret turns into three stars as a log value, yet gives its clear text through
 * String and through JSON in both directions. A small record embeds one, so the JSON test goes
 * through the member reader and writer.
 */
#include "server/config/secret.h"

#include <gtest/gtest.h>

#include "platform/json/record.h"

namespace korva::server::config {
namespace {

struct Credentials {
  std::string User;
  Secret Password;
  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("user", &Credentials::User),
                      json::Member("password", &Credentials::Password)};
  }
};

TEST(SecretTest, LogsAsStarsAndGivesTheClearText) {
  // Even the empty text logs as stars, so a log does not tell an unset secret from a set one.
  for (const char* text : {"", "p@ss<word>", "***"}) {
    const Secret secret(text);
    const platform::log::Value value = platform::log::ValueOf(secret);
    ASSERT_EQ(value.GetKind(), platform::log::Value::Kind::kString);
    EXPECT_EQ(value.AsString(), "***");
    EXPECT_EQ(secret.String(), text);
  }
}

TEST(SecretTest, IsAPlainJsonStringBothWays) {
  const Credentials written{.User = "admin", .Password = Secret("p@ss<word>")};
  const platform::Result<std::string> text = platform::json::Marshal(written);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, R"({"user":"admin","password":"p@ss\u003cword\u003e"})");

  Credentials read;
  ASSERT_FALSE(platform::json::Unmarshal(*text, read));
  EXPECT_EQ(read.Password.String(), "p@ss<word>");
}

}  // namespace
}  // namespace korva::server::config
