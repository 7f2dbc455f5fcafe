#include "platform/time.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace korva::platform {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, so that a leap day falls at the very end; January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero, so a negative year is shifted first to round down: year -1
  // gives era -1 and year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Moves day 0 from 0000-03-01 to 1970-01-01. That date has era 4 and day_of_era 135,080, and
  // 584,388 + 135,080 - 719,468 is 0.
  return era * 146'097 + day_of_era - 719'468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  // Takes out the leap days before dividing by 365. The last term matters on the era's final day:
  // 146,096 would otherwise give year 400 instead of 399.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula of DaysFromCivil: day 30 gives 0 (March), day 31 gives 1 (April).
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds down where `/` rounds towards zero: -1 by 1000 gives -1, not 0. The divisor must not be
// zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

bool IsLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table, so it must already be known to lie in 1 to 12.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// The texts of instants are written digit by digit: every log line and every request body that
// carries a time makes one, and a general formatter costs several times as much.

// Appends `value` (0 or more) in `width` digits or more, with leading zeros.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  std::array<char, 20> digits{};
  int count = 0;
  do {
    digits[static_cast<std::size_t>(count++)] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = count; i < width; ++i) {
    out.push_back('0');
  }
  while (count > 0) {
    out.push_back(digits[static_cast<std::size_t>(--count)]);
  }
}

// "2006-01-02T15:04:05": the year in four digits or more, after a minus when it is negative.
void AppendDateAndClock(std::string& out, const CivilTime& civil) {
  if (civil.year < 0) {
    out.push_back('-');
  }
  AppendPadded(out, civil.year < 0 ? -civil.year : civil.year, 4);
  out.push_back('-');
  AppendPadded(out, civil.month, 2);
  out.push_back('-');
  AppendPadded(out, civil.day, 2);
  out.push_back('T');
  AppendPadded(out, civil.hour, 2);
  out.push_back(':');
  AppendPadded(out, civil.minute, 2);
  out.push_back(':');
  AppendPadded(out, civil.second, 2);
}

// "Z", or the offset as "+01:00".
void AppendOffset(std::string& out, int offset_seconds) {
  if (offset_seconds == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(offset_seconds < 0 ? '-' : '+');
  const int minutes = std::abs(offset_seconds) / 60;
  AppendPadded(out, minutes / 60, 2);
  out.push_back(':');
  AppendPadded(out, minutes % 60, 2);
}

// "2006-01-02T15:04:05.999999999+01:00", the longest text of a year in four digits.
constexpr std::size_t kLongestRFC3339 = 35;

// Reads exactly `width` digits at `position`.
bool ReadDigits(std::string_view text, std::size_t position, std::size_t width, int& value) {
  if (position + width > text.size()) {
    return false;
  }
  // On a false return the value may hold only the digits read so far, so it is usable only after
  // true.
  value = 0;
  for (std::size_t i = position; i < position + width; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Time Time::FromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  // The carry must reach the seconds before the nanoseconds are reduced, as both steps need the
  // original count. For 0 s and -1 ns this gives -1 s and 999,999,999 ns.
  seconds += FloorDiv(nanoseconds, kNanosPerSecond);
  nanoseconds -= FloorDiv(nanoseconds, kNanosPerSecond) * kNanosPerSecond;
  Time time;
  time.unix_seconds_ = seconds;
  time.nanosecond_ = static_cast<std::int32_t>(nanoseconds);
  time.offset_seconds_ = 0;
  return time;
}

Time Time::FromUnixMilli(std::int64_t milliseconds) {
  // Splitting off whole seconds first keeps the multiplication small for any input; -1 ms becomes
  // -1 s and 999,000,000 ns.
  return FromUnix(FloorDiv(milliseconds, 1000),
                  (milliseconds - FloorDiv(milliseconds, 1000) * 1000) * 1'000'000);
}

Time Time::FromSystemClock(std::chrono::system_clock::time_point point) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch());
  return FromUnix(0, since_epoch.count());
}

Time Time::Now() { return FromSystemClock(std::chrono::system_clock::now()).Local(); }

Time Time::FromCivil(const CivilTime& civil, int offset_seconds) {
  const std::int64_t days = DaysFromCivil(civil.year, civil.month, civil.day);
  const std::int64_t local_seconds =
      days * kSecondsPerDay + civil.hour * 3600 + civil.minute * 60 + civil.second;
  // Local time minus the offset is UTC: 12:00 at +3600 is stored as 11:00. FromUnix returns UTC,
  // so In puts the offset back.
  return FromUnix(local_seconds - offset_seconds, civil.nanosecond).In(offset_seconds);
}

CivilTime Time::Civil() const {
  const std::int64_t local_seconds = unix_seconds_ + offset_seconds_;
  // Rounding down keeps the time of day non-negative before 1970: local second -1 is day -1,
  // second 86,399, or 23:59:59.
  const std::int64_t days = FloorDiv(local_seconds, kSecondsPerDay);
  const std::int64_t second_of_day = local_seconds - days * kSecondsPerDay;
  CivilTime civil;
  CivilFromDays(days, civil.year, civil.month, civil.day);
  civil.hour = static_cast<int>(second_of_day / 3600);
  civil.minute = static_cast<int>(second_of_day / 60 % 60);
  civil.second = static_cast<int>(second_of_day % 60);
  civil.nanosecond = nanosecond_;
  return civil;
}

Time Time::In(int offset_seconds) const {
  Time shown = *this;
  // The instant is untouched, so the result is Equal to this one, though `==` tells them apart if
  // the offsets differ.
  shown.offset_seconds_ = offset_seconds;
  return shown;
}

Time Time::Local() const { return In(LocalOffsetAt(unix_seconds_)); }

Time Time::Add(Duration span) const {
  // Whole seconds and the rest apart: the span's count plus our nanoseconds may not fit.
  Time later = FromUnix(unix_seconds_ + span.Count() / kNanosPerSecond,
                        static_cast<std::int64_t>(nanosecond_) + span.Count() % kNanosPerSecond);
  // FromUnix has reset the offset to UTC, so the original one is restored.
  later.offset_seconds_ = offset_seconds_;
  return later;
}

Duration Time::Sub(const Time& other) const {
  // Instants far apart (the zero time and today, a date in year 9999) lie further apart than
  // a duration can hold; the difference then stops at the duration's least or greatest value.
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  if (__builtin_sub_overflow(unix_seconds_, other.unix_seconds_, &seconds) ||
      __builtin_mul_overflow(seconds, kNanosPerSecond, &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, nanosecond_ - other.nanosecond_, &nanoseconds)) {
    // An overflowed result has no usable sign, so Before decides which end of the range to return.
    return Duration::Nanoseconds(Before(other) ? std::numeric_limits<std::int64_t>::min()
                                               : std::numeric_limits<std::int64_t>::max());
  }
  return Duration::Nanoseconds(nanoseconds);
}

bool Time::Before(const Time& other) const {
  return unix_seconds_ != other.unix_seconds_ ? unix_seconds_ < other.unix_seconds_
                                              : nanosecond_ < other.nanosecond_;
}

Result<std::string> Time::ToRFC3339() const {
  const CivilTime civil = Civil();
  if (civil.year < 0 || civil.year > 9999) {
    return Fail(Error::New("time year outside of range [0,9999]"));
  }
  std::string text;
  text.reserve(kLongestRFC3339);
  AppendDateAndClock(text, civil);
  if (civil.nanosecond != 0) {
    text.push_back('.');
    AppendPadded(text, civil.nanosecond, 9);
    while (text.back() == '0') {
      text.pop_back();
    }
  }
  AppendOffset(text, offset_seconds_);
  return text;
}

std::string Time::ToRFC3339Millis() const {
  const CivilTime civil = Civil();
  std::string text;
  text.reserve(kLongestRFC3339);
  AppendDateAndClock(text, civil);
  text.push_back('.');
  AppendPadded(text, civil.nanosecond / 1'000'000, 3);
  AppendOffset(text, offset_seconds_);
  return text;
}

Result<Time> ParseRFC3339(std::string_view text) {
  const auto refuse = [&](std::string_view why) {
    return Fail(Error::New(fmt::format("cannot parse \"{}\" as RFC 3339 time: {}", text, why)));
  };
  CivilTime civil;
  int year = 0;
  // The length test must come before the direct indexing; 19 is the length up to the seconds, and
  // ReadDigits checks its own bounds.
  if (!ReadDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !ReadDigits(text, 5, 2, civil.month) || text[7] != '-' ||
      !ReadDigits(text, 8, 2, civil.day) || text[10] != 'T' ||
      !ReadDigits(text, 11, 2, civil.hour) || text[13] != ':' ||
      !ReadDigits(text, 14, 2, civil.minute) || text[16] != ':' ||
      !ReadDigits(text, 17, 2, civil.second)) {
    return refuse("want the layout 2006-01-02T15:04:05Z07:00");
  }
  civil.year = year;
  if (civil.month < 1 || civil.month > 12) {
    return refuse("month out of range");
  }
  // This has to follow the month check, because DaysInMonth indexes by month.
  if (civil.day < 1 || civil.day > DaysInMonth(civil.year, civil.month)) {
    return refuse("day out of range");
  }
  if (civil.hour > 23 || civil.minute > 59 || civil.second > 59) {
    return refuse("time of day out of range");
  }

  std::size_t position = 19;
  if (position < text.size() && text[position] == '.') {
    ++position;
    const std::size_t first_digit = position;
    // The first digit is worth 100,000,000 ns, so ".5" gives 500,000,000. After the ninth digit
    // the scale has been divided down to 0.
    int scale = 100'000'000;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
      civil.nanosecond += (text[position] - '0') * scale;  // digits past the ninth are dropped
      scale /= 10;
      ++position;
    }
    if (position == first_digit) {
      return refuse("missing fractional digits");
    }
  }

  int offset_seconds = 0;
  const std::string_view zone = text.substr(position);
  if (zone == "Z") {
    offset_seconds = 0;
  } else {
    int hours = 0;
    int minutes = 0;
    // The exact size guards the indexing and also refuses a missing zone or trailing text.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !ReadDigits(zone, 1, 2, hours) ||
        zone[3] != ':' || !ReadDigits(zone, 4, 2, minutes)) {
      return refuse("want \"Z\" or a numeric offset");
    }
    if (hours > 23 || minutes > 59) {
      return refuse("offset out of range");
    }
    // The sign covers hours and minutes together: "-04:30" is -(14,400 + 1,800) = -16,200.
    offset_seconds = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
  }
  return Time::FromCivil(civil, offset_seconds);
}

int LocalOffsetAt(std::int64_t unix_seconds) {
  const auto instant = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // localtime_r fails when the year does not fit its field; the offset then falls back to UTC.
  if (localtime_r(&instant, &local) == nullptr) {
    return 0;
  }
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace korva::platform
