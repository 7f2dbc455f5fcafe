/*
 * Pins the text form of Duration, a signed 64-bit count of nanoseconds, in both directions. Tables
 * give the count expected of each accepted text, the exact message for each refused one, and the
 * printed form of chosen spans. Each printed form is then parsed again and must give the same
 * span.
 */
#include "platform/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace korva::platform {
namespace {

// The expected value is a plain count, so the parser is checked without relying on the unit
// constants.
struct ParseCase {
  std::string_view text;
  std::int64_t nanoseconds;
};

// Parts add up: 2h45m is 7200 + 2700 = 9900 seconds. A sign covers the whole text, and the micro
// sign and the Greek letter mu both stand for micro. The lowest count is one further from zero
// than the highest, so 9223372036854775808ns is valid only with a minus.
TEST(DurationTest, ParsesTheDurationSyntax) {
  const ParseCase cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"1s", 1'000'000'000},
      {"10m", 600'000'000'000},
      {"72h", 259'200'000'000'000},
      {"300ms", 300'000'000},
      {"-1.5h", -5'400'000'000'000},
      {"2h45m", 9'900'000'000'000},
      {"1h30m15s", 5'415'000'000'000},
      {"1.5s", 1'500'000'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"10ns", 10},
      {"3us", 3'000},
      {"3\u00b5s", 3'000},
      {"3\u03bcs", 3'000},
      {"0.000000001s", 1},
      {"0.0000000019s", 1},  // truncated, never rounded up
      {"1.0000000000000000000001s", 1'000'000'000},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
  };
  for (const ParseCase& c : cases) {
    const Result<Duration> parsed = ParseDuration(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().Text();
    EXPECT_EQ(parsed->Count(), c.nanoseconds) << c.text;
  }
}

// The unit in a message is the text as found, so "1s " complains of the unit "s " with its space.
// The longest span is a little over 2562047h47m, which makes 2562048h too large although its
// number is small.
TEST(DurationTest, RefusesWhatIsNotADuration) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "invalid duration \"\""},
      {"-", "invalid duration \"-\""},
      {"1", "missing unit in duration \"1\""},
      {"10", "missing unit in duration \"10\""},
      {"1s2", "missing unit in duration \"1s2\""},
      {"3d", "unknown unit \"d\" in duration \"3d\""},
      {"1S", "unknown unit \"S\" in duration \"1S\""},
      {".s", "invalid duration \".s\""},
      {"s", "invalid duration \"s\""},
      {" 1s", "invalid duration \" 1s\""},
      {"1s ", "unknown unit \"s \" in duration \"1s \""},
      {"9223372036854775808ns", "invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "invalid duration \"-9223372036854775809ns\""},
      {"2562048h", "invalid duration \"2562048h\""},
      {"99999999999999999999s", "invalid duration \"99999999999999999999s\""},
  };
  for (const auto& [text, message] : cases) {
    const Result<Duration> parsed = ParseDuration(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().Text(), message);
  }
}

// From a minute upwards the smaller units are written even when zero, as in 72h0m0s, while a span
// below a second gets a single unit with a fraction, as in 1.1ms. The lowest count has no positive
// counterpart in 64 bits, so its text cannot come from simply negating it.
TEST(DurationTest, PrintsTheUsualForm) {
  const std::pair<Duration, std::string_view> cases[] = {
      {Duration(), "0s"},
      {kNanosecond, "1ns"},
      {kMicrosecond * 1100, "1.1ms"},
      {kMicrosecond * 2, "2\u00b5s"},
      {kMillisecond * 300, "300ms"},
      {kSecond, "1s"},
      {kMillisecond * 1500, "1.5s"},
      {kMinute * 10, "10m0s"},
      {kHour * 72, "72h0m0s"},
      {kHour + kMinute * 30 + kMillisecond * 500, "1h30m0.5s"},
      {-(kMillisecond * 1500), "-1.5s"},
      {Duration::Nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
      {Duration::Nanoseconds(std::numeric_limits<std::int64_t>::min()),
       "-2562047h47m16.854775808s"},
  };
  for (const auto& [span, text] : cases) {
    EXPECT_EQ(span.String(), text);
    EXPECT_EQ(ParseDuration(span.String()).value(), span) << "printing then parsing is lossless";
  }
}

}  // namespace
}  // namespace korva::platform
