/*
 * Pins down which texts ParseBool and ParseInt64 accept and the exact error text for the others.
 * In the tables an empty optional marks a text that must be refused. Integers have two error
 * texts, one for malformed input and one for well-formed numbers beyond 64 bits.
 */
#include "platform/parse.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>

namespace korva::platform {
namespace {

TEST(ParseTest, ReadsTheUsualBooleanSpellings) {
  // Case is not folded and blanks are not trimmed: "True" passes, while "tRUE" and " true" do not.
  const struct {
    std::string_view text;
    std::optional<bool> truth;  // nothing: refused
  } cases[] = {
      {"1", true},
      {"t", true},
      {"T", true},
      {"TRUE", true},
      {"true", true},
      {"True", true},
      {"0", false},
      {"f", false},
      {"F", false},
      {"FALSE", false},
      {"false", false},
      {"False", false},
      {"", std::nullopt},
      {"yes", std::nullopt},
      {"tRUE", std::nullopt},
      {" true", std::nullopt},
  };
  for (const auto& c : cases) {
    const Result<bool> parsed = ParseBool(c.text);
    // Asks whether a value is expected, not whether it is true; for "0" the optional holds false
    // and this branch still runs.
    if (c.truth) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.truth) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().Text(), "invalid boolean \"" + std::string(c.text) + "\"");
    }
  }
}

TEST(ParseTest, ReadsDecimalIntegersInRange) {
  // The whole text has to be a number, so "12abc" is refused rather than read as 12. The least
  // value has no positive counterpart in 64 bits, so reading its digits first and negating them
  // later would overflow.
  const struct {
    std::string_view text;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"0", 0},
      {"18080", 18080},
      {"+4", 4},
      {"-1", -1},
      {"0636", 636},  // decimal, never octal
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    const Result<std::int64_t> parsed = ParseInt64(c.text);
    if (c.number) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.number) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().Text(), "invalid integer \"" + std::string(c.text) + "\"");
    }
  }
}

TEST(ParseTest, RefusesIntegersBeyondTheRange) {
  // Each text lies one step past an end of the range.
  for (std::string_view text : {"9223372036854775808", "-9223372036854775809"}) {
    const Result<std::int64_t> parsed = ParseInt64(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Text(), "integer out of range \"" + std::string(text) + "\"");
  }
}

}  // namespace
}  // namespace korva::platform
