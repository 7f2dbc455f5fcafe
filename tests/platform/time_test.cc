/*
 * Tests instants, their RFC 3339 text, arithmetic on them and the change to the local zone. A Time
 * holds an instant and an offset from UTC: Equal, Before, After and Sub use the instant alone,
 * while == compares the offset too. Spans are signed 64-bit counts of nanoseconds, about 292 years
 * either way, which is far less than the years a Time can hold, so several cases sit at that
 * limit.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace korva::platform {
namespace {

TEST(TimeTest, ZeroTimeIsYearOneUtc) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.ToRFC3339().value(), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(Time::FromUnix(0).IsZero()) << "the epoch is not the zero time";
  EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z").value().IsZero());
}

TEST(TimeTest, WritesRfc3339WithTrimmedFractionAndOffset) {
  // 1'766'361'600 is midnight UTC on 2025-12-22, so an offset of 3600 shows 01:00 that day and one
  // of -19800 shows 18:30 the day before. A fraction loses its trailing zeros: 120 nanoseconds
  // become .00000012.
  const std::pair<Time, std::string_view> cases[] = {
      {Time::FromUnix(0), "1970-01-01T00:00:00Z"},
      {Time::FromUnixMilli(-1), "1969-12-31T23:59:59.999Z"},
      {Time::FromUnix(1'766'361'600, 500'000'000).In(3600), "2025-12-22T01:00:00.5+01:00"},
      {Time::FromUnix(1'766'361'600, 120).In(-(5 * 3600 + 30 * 60)),
       "2025-12-21T18:30:00.00000012-05:30"},
      {Time::FromUnix(951'782'400), "2000-02-29T00:00:00Z"},
      {Time::FromCivil({.year = 9999,
                        .month = 12,
                        .day = 31,
                        .hour = 23,
                        .minute = 59,
                        .second = 59,
                        .nanosecond = 999'999'999}),
       "9999-12-31T23:59:59.999999999Z"},
      {Time::FromCivil({.year = 0, .month = 1, .day = 1}), "0000-01-01T00:00:00Z"},
  };
  for (const auto& [time, text] : cases) {
    EXPECT_EQ(time.ToRFC3339().value(), text);
    const Time parsed = ParseRFC3339(text).value();
    EXPECT_EQ(parsed, time) << "reading the text back gives the same instant and offset: " << text;
  }
}

TEST(TimeTest, YearsOutsideTheFormCannotBeWritten) {
  // The form has exactly four digits for the year, 0000 to 9999. ToRFC3339Millis has no such
  // limit: it writes five digits and keeps three for the fraction.
  EXPECT_FALSE(Time::FromCivil({.year = 10000, .month = 1, .day = 1}).ToRFC3339().has_value());
  EXPECT_FALSE(Time::FromCivil({.year = -1, .month = 12, .day = 31}).ToRFC3339().has_value());
  EXPECT_EQ(Time::FromCivil({.year = 10000, .month = 1, .day = 1}).ToRFC3339Millis(),
            "10000-01-01T00:00:00.000Z");
}

TEST(TimeTest, RefusesMalformedRfc3339) {
  // Reading is strict: a blank for the T, lowercase letters, an offset without its colon, a point
  // without digits and a day missing from the calendar, such as 29 February 2026, are all refused.
  for (const std::string_view text :
       {"", "2026-12-21", "2026-12-21T10:00:00", "2026-12-21 10:00:00Z", "2026-13-01T00:00:00Z",
        "2026-02-29T00:00:00Z", "2026-12-21T24:00:00Z", "2026-12-21T10:00:00.Z",
        "2026-12-21T10:00:00+0100", "2026-12-21T10:00:00+24:00", "2026-12-21T10:00:00Zjunk",
        "20261-12-21T10:00:00Z", "2026-12-21t10:00:00z"}) {
    EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
  }
  // More than nine fraction digits are accepted; the tenth, here 1, is dropped.
  EXPECT_EQ(ParseRFC3339("2026-12-21T10:00:00.1234567891Z").value().Nanosecond(), 123'456'789);
}

TEST(TimeTest, ArithmeticAndComparisonUseTheInstant) {
  const Time a = Time::FromUnix(100).In(3600);
  const Time b = a.Add(kMillisecond * 1500);
  EXPECT_EQ(b.Sub(a), kMillisecond * 1500);
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.After(a));
  EXPECT_TRUE(a.Equal(a.UTC()));
  EXPECT_FALSE(a == a.UTC()) << "== also compares the zone";
  // Going below zero has to borrow a whole second: second -1 with 999,999,999 nanoseconds.
  EXPECT_EQ(Time::FromUnix(0).Add(-kNanosecond).ToRFC3339().value(),
            "1969-12-31T23:59:59.999999999Z");
}

TEST(TimeTest, ArithmeticHoldsAtTheEndsOfTheDurationRange) {
  const Duration most = Duration::Nanoseconds(std::numeric_limits<std::int64_t>::max());
  const Duration least = Duration::Nanoseconds(std::numeric_limits<std::int64_t>::min());
  const Time today = Time::FromUnix(1'766'361'600);
  const Time far = Time::FromCivil({.year = 9999, .month = 12, .day = 31, .hour = 23});

  // Further apart than 292 years: the span stops at the end of the range it lies beyond.
  EXPECT_EQ(far.Sub(today), most);
  EXPECT_EQ(today.Sub(far), least);
  EXPECT_EQ(today.Sub(Time()), most) << "the zero time lies two thousand years back";
  EXPECT_EQ(Time().Sub(today), least);
  // The sums themselves are exact and do not stop at a limit, so subtracting gives back the same
  // span.
  EXPECT_EQ(today.Add(most).Sub(today), most);
  EXPECT_EQ(today.Add(least).Sub(today), least);

  // A span near the greatest, added to an instant with a fraction of a second.
  const Time late = Time::FromUnix(0, 999'999'999);
  // The greatest span is 9,223,372,036 s and 854,775,807 ns. With 999,999,999 ns added the
  // fraction reaches 1,854,775,806, so one second carries over and .854775806 remains.
  EXPECT_EQ(late.Add(most).ToRFC3339().value(), "2262-04-11T23:47:17.854775806Z");
  // Here the fractions cancel in part: 999,999,999 - 854,775,808 leaves .145224191.
  EXPECT_EQ(late.Add(least).ToRFC3339().value(), "1677-09-21T00:12:44.145224191Z");
}

// The C library takes up a changed TZ through tzset, so one follows each change. The two Berlin
// instants lie in winter and summer, giving +01:00 and +02:00. TZ is unset at the end, as the
// environment is shared with the tests that follow.
TEST(TimeTest, LocalUsesTheMachineZoneAtThatInstant) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(Time::FromUnix(1'766'361'600).Local().ToRFC3339().value(), "2025-12-22T01:00:00+01:00");
  EXPECT_EQ(Time::FromUnix(1'751'328'000).Local().ToRFC3339().value(), "2025-07-01T02:00:00+02:00");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(Time::FromUnix(0).Local().ToRFC3339().value(), "1970-01-01T00:00:00Z");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace korva::platform
