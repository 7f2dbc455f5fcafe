/*
 * Checks how Read fills a settings struct from named variables. Each struct lists its members in
 * EnvFields, and that list drives defaults, parsing, checks and embedded structs. ReadSettings
 * feeds Read from a fixed map, so the environment of the test process plays no part. Failures are
 * collected and carry the name of their variable, and the text of a secret must not appear in them
 * or in their causes.
 */
#include "platform/env/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

namespace korva::platform::env {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A type with a text form of its own: a level name in capitals.
struct Level {
  std::string Name;
  // An empty Error means success. On refusal Name keeps its old value, and the text is quoted as
  // given.
  platform::Error UnmarshalText(std::string_view text) {
    if (text != "DEBUG" && text != "INFO") {
      return platform::Error::New(fmt::format("unknown level {}", text));
    }
    Name = text;
    return {};
  }
};

// A secret that quotes the text it refuses, as a careless type might.
struct Token {
  // Marks the type as secret: the tests expect its values to be masked in errors and its variables
  // to be listed by SecretVariables.
  static constexpr bool kSecretValue = true;
  std::string Text;
  // Refuses only text that starts with "bad". Any other text is taken whatever its length, so that
  // it gets as far as CheckTokenLength.
  platform::Error UnmarshalText(std::string_view text) {
    if (text.starts_with("bad")) {
      return platform::Error::New(fmt::format("malformed token {}", text));
    }
    Text = text;
    return {};
  }
};

// Accepts 1 to 65535; both 0 and 65536 are refused.
platform::Error CheckPort(const std::int64_t& port) {
  return port > 0 && port < 65536 ? platform::Error()
                                  : platform::Error::New(fmt::format("port {} out of range", port));
}

// Quotes the token on purpose as well, which gives a secret a second way into an error, after
// parsing has succeeded.
platform::Error CheckTokenLength(const Token& token) {
  return token.Text.size() == 8
             ? platform::Error()
             : platform::Error::New(fmt::format("token {} must be 8 bytes long", token.Text));
}

struct Server {
  std::string Host;
  std::int64_t Port = 0;
  // Defaults are written as text and go through the same parsing and checks as a given value. The
  // default 8080 takes the place of the 0 that Port is built with.
  static auto EnvFields() {
    return std::tuple{Var("TEST_HOST", &Server::Host, Default("localhost")),
                      Var("TEST_PORT", &Server::Port, Default("8080"), Check(CheckPort))};
  }
};

struct Sample {
  Server Upstream;
  bool Verbose = false;
  platform::Duration Wait;
  Level LogLevel;
  std::string Note = "built";
  Token Key;
  // The order of this list is the order in which failures are reported, with the members of the
  // embedded Server first. Note has no default and is not required, so it can keep its built
  // value.
  static auto EnvFields() {
    return std::tuple{Embed(&Sample::Upstream),
                      Var("TEST_VERBOSE", &Sample::Verbose, Default("false")),
                      Var("TEST_WAIT", &Sample::Wait, Default("1m30s")),
                      Var("TEST_LEVEL", &Sample::LogLevel, Default("INFO")),
                      Var("TEST_NOTE", &Sample::Note),
                      Var("TEST_KEY", &Sample::Key, Required(), Check(CheckTokenLength))};
  }
};

Result<Sample> ReadSettings(std::map<std::string, std::string> variables) {
  return Read<Sample>(FixedEnvironment(std::move(variables)));
}

TEST(EnvReaderTest, TakesDefaultsForUnsetAndEmptyVariables) {
  // TEST_PORT is set but empty. It must count as unset and give 8080, not fail as an invalid
  // integer.
  const Result<Sample> settings = ReadSettings({{"TEST_KEY", "12345678"}, {"TEST_PORT", ""}});
  ASSERT_TRUE(settings) << settings.error().Text();
  EXPECT_EQ(settings->Upstream.Host, "localhost");
  EXPECT_EQ(settings->Upstream.Port, 8080);
  EXPECT_FALSE(settings->Verbose);
  EXPECT_EQ(settings->Wait, platform::kMinute + platform::kSecond * 30);
  EXPECT_EQ(settings->LogLevel.Name, "INFO");
  EXPECT_EQ(settings->Note, "built");  // no default: the value it was built with
  EXPECT_EQ(settings->Key.Text, "12345678");
}

// Some values test the edges of a format: a leading plus sign, a boolean with a capital letter,
// and a string whose outer spaces must be kept.
TEST(EnvReaderTest, ParsesEveryMemberType) {
  const Result<Sample> settings = ReadSettings({{"TEST_HOST", "api.example"},
                                                {"TEST_PORT", "+443"},
                                                {"TEST_VERBOSE", "True"},
                                                {"TEST_WAIT", "72h"},
                                                {"TEST_LEVEL", "DEBUG"},
                                                {"TEST_NOTE", " spaced "},
                                                {"TEST_KEY", "abcdefgh"}});
  ASSERT_TRUE(settings) << settings.error().Text();
  EXPECT_EQ(settings->Upstream.Host, "api.example");
  EXPECT_EQ(settings->Upstream.Port, 443);
  EXPECT_TRUE(settings->Verbose);
  EXPECT_EQ(settings->Wait, platform::kHour * 72);
  EXPECT_EQ(settings->LogLevel.Name, "DEBUG");
  EXPECT_EQ(settings->Note, " spaced ");
}

TEST(EnvReaderTest, RefusesAnUnsetOrEmptyRequiredVariable) {
  // Covers both ways to lack the key: the variable is absent, or present with empty text.
  for (const auto& variables : {std::map<std::string, std::string>{},
                                std::map<std::string, std::string>{{"TEST_KEY", ""}}}) {
    const Result<Sample> settings = ReadSettings(variables);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().Text(), "TEST_KEY: required variable is unset or empty");
  }
}

TEST(EnvReaderTest, CollectsEveryFailureNamingItsVariable) {
  const Result<Sample> settings = ReadSettings({{"TEST_PORT", "abc"},
                                                {"TEST_VERBOSE", "maybe"},
                                                {"TEST_WAIT", "10"},
                                                {"TEST_LEVEL", "TRACE"}});
  ASSERT_FALSE(settings);
  const std::span<const platform::Error> failures = settings.error().Joined();
  // Four variables hold bad text and the required key is missing, which makes five. They follow
  // the order of EnvFields; the map, sorted by name, would put TEST_KEY first.
  ASSERT_EQ(failures.size(), 5);
  EXPECT_EQ(failures[0].Text(), "TEST_PORT: invalid integer \"abc\"");
  EXPECT_EQ(failures[1].Text(), "TEST_VERBOSE: invalid boolean \"maybe\"");
  EXPECT_EQ(failures[2].Text(), "TEST_WAIT: missing unit in duration \"10\"");
  EXPECT_EQ(failures[3].Text(), "TEST_LEVEL: unknown level TRACE");
  EXPECT_EQ(failures[4].Text(), "TEST_KEY: required variable is unset or empty");
  EXPECT_EQ(settings.error().Text(),
            "TEST_PORT: invalid integer \"abc\"\n"
            "TEST_VERBOSE: invalid boolean \"maybe\"\n"
            "TEST_WAIT: missing unit in duration \"10\"\n"
            "TEST_LEVEL: unknown level TRACE\n"
            "TEST_KEY: required variable is unset or empty");
}

TEST(EnvReaderTest, ChecksGivenAndDefaultedValues) {
  const Result<Sample> given = ReadSettings({{"TEST_PORT", "70000"}, {"TEST_KEY", "12345678"}});
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error().Text(), "TEST_PORT: port 70000 out of range");

  // The default of 0 parses well but lies outside the range of CheckPort, so reading an empty
  // environment must fail.
  struct BadDefault {
    std::int64_t Port = 0;
    static auto EnvFields() {
      return std::tuple{Var("TEST_PORT", &BadDefault::Port, Default("0"), Check(CheckPort))};
    }
  };
  const Result<BadDefault> defaulted = Read<BadDefault>(FixedEnvironment({}));
  ASSERT_FALSE(defaulted);
  EXPECT_EQ(defaulted.error().Text(), "TEST_PORT: port 0 out of range");
}

TEST(EnvReaderTest, NeverShowsTheValueOfASecret) {
  // Each value takes another route to failure. The first starts with "bad" and is refused while
  // parsing; the second parses but has 5 bytes where CheckTokenLength wants 8.
  const std::string secrets[] = {"bad-s3cr3t-value", "short"};
  for (const std::string& secret : secrets) {
    const Result<Sample> settings = ReadSettings({{"TEST_KEY", secret}});
    ASSERT_FALSE(settings);
    const std::string text = settings.error().Text();
    EXPECT_THAT(text, HasSubstr("TEST_KEY: ")) << text;
    EXPECT_THAT(text, HasSubstr("***")) << text;
    EXPECT_THAT(text, Not(HasSubstr(secret))) << text;
    for (const platform::Error& failure : settings.error().Joined()) {
      // Follows the causes until an empty Error ends the chain. Masking the outer text alone would
      // still show the secret to whoever prints a cause.
      for (platform::Error cause = failure; cause; cause = cause.Cause()) {
        EXPECT_THAT(cause.Text(), Not(HasSubstr(secret)));
      }
    }
  }
  // A value that is not secret is quoted, as it helps whoever mistyped it.
  const Result<Sample> plain = ReadSettings({{"TEST_LEVEL", "verbose"}, {"TEST_KEY", "12345678"}});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Text(), "TEST_LEVEL: unknown level verbose");
}

TEST(EnvReaderTest, NamesTheVariablesOfSecretsEmbeddedOnesIncluded) {
  struct Outer {
    Sample Inner;
    Token Second;
    std::string Plain;
    static auto EnvFields() {
      // Second is listed before Inner although it is declared after it. The names come out in the
      // order of this list, and TEST_PLAIN is left out because a string is not secret.
      return std::tuple{Var("TEST_SECOND", &Outer::Second), Embed(&Outer::Inner),
                        Var("TEST_PLAIN", &Outer::Plain)};
    }
  };
  EXPECT_THAT(SecretVariables<Sample>(), ::testing::ElementsAre("TEST_KEY"));
  EXPECT_THAT(SecretVariables<Outer>(), ::testing::ElementsAre("TEST_SECOND", "TEST_KEY"));
  EXPECT_THAT(SecretVariables<Server>(), ::testing::IsEmpty());
}

TEST(EnvReaderTest, KeepsTheCauseOfAFailure) {
  const Result<Sample> settings =
      ReadSettings({{"TEST_VERBOSE", "maybe"}, {"TEST_KEY", "12345678"}});
  ASSERT_FALSE(settings);
  // A single failure is also reported through Joined, as a list of one, so callers need no special
  // case.
  ASSERT_EQ(settings.error().Joined().size(), 1);
  // The cause is the parser's own error, without the variable name that was put before it.
  EXPECT_EQ(settings.error().Joined()[0].Cause().Text(), "invalid boolean \"maybe\"");
}

}  // namespace
}  // namespace korva::platform::env
