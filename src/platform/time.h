// Time: an instant with the zone offset it is shown in, to the nanosecond.
//
// The zero value is the zero time, 0001-01-01 00:00:00 UTC, which records use for "no time".
// The text form is RFC 3339 with up to nine fractional digits (trailing zeros dropped) and the
// offset, or "Z" for UTC: "2026-12-21T22:49:47.5+01:00". `Local` expresses an instant in the
// machine's local zone, whose offset is taken for that very instant (summer time included).
//
// A plain value; all operations are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/duration.h"
#include "platform/error.h"

namespace korva::platform {

struct CivilTime {
  std::int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
};

class Time {
 public:
  // The zero time.
  constexpr Time() = default;

  // The current instant in the machine's local zone.
  static Time Now();
  // The instant `seconds` and `nanoseconds` after 1970-01-01 00:00:00 UTC, shown in UTC.
  static Time FromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0);
  static Time FromUnixMilli(std::int64_t milliseconds);
  static Time FromSystemClock(std::chrono::system_clock::time_point point);
  // The instant of a wall-clock time at the given offset east of UTC, in seconds.
  static Time FromCivil(const CivilTime& civil, int offset_seconds = 0);

  bool IsZero() const { return unix_seconds_ == kZeroUnixSeconds && nanosecond_ == 0; }

  std::int64_t Unix() const { return unix_seconds_; }
  std::int64_t UnixMilli() const { return unix_seconds_ * 1000 + nanosecond_ / 1'000'000; }
  int Nanosecond() const { return nanosecond_; }
  // Seconds east of UTC of the zone the instant is shown in.
  int OffsetSeconds() const { return offset_seconds_; }
  // The wall-clock fields in the instant's own zone.
  CivilTime Civil() const;

  Time In(int offset_seconds) const;
  Time UTC() const { return In(0); }
  Time Local() const;

  Time Add(Duration span) const;
  // The span from `other` to this instant; beyond the range of a duration, its least or
  // greatest value.
  Duration Sub(const Time& other) const;

  // Same instant, whatever the zones.
  bool Equal(const Time& other) const {
    return unix_seconds_ == other.unix_seconds_ && nanosecond_ == other.nanosecond_;
  }
  bool Before(const Time& other) const;
  bool After(const Time& other) const { return other.Before(*this); }

  // Same instant shown in the same zone.
  friend bool operator==(const Time&, const Time&) = default;

  // RFC 3339 with up to nine fractional digits; fails for a year outside 0 to 9999, which the
  // form cannot hold.
  Result<std::string> ToRFC3339() const;
  // RFC 3339 with exactly three fractional digits, the form of log lines; any year.
  std::string ToRFC3339Millis() const;

 private:
  static constexpr std::int64_t kZeroUnixSeconds = -62'135'596'800;

  std::int64_t unix_seconds_ = kZeroUnixSeconds;
  std::int32_t nanosecond_ = 0;
  std::int32_t offset_seconds_ = 0;
};

// Reads RFC 3339: date, "T", time of day with optional fractional seconds, then "Z" or a
// numeric offset. The result keeps the offset of the text.
Result<Time> ParseRFC3339(std::string_view text);

// The local zone's offset east of UTC at the given instant, in seconds.
int LocalOffsetAt(std::int64_t unix_seconds);

}  // namespace korva::platform
