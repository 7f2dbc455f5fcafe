// Duration: a span of time as a signed 64-bit count of nanoseconds, with the duration syntax
// used throughout the settings and records ("300ms", "-1.5h", "2h45m", "0").
//
// `ParseDuration` reads an optional sign, then one or more pieces of a decimal number (a
// fraction allowed) each followed by a unit among "ns", "us" (also "µs" and "μs"), "ms", "s",
// "m" and "h"; the bare "0" is valid, the empty text is not, nor is a value beyond the range of
// the count. `String` prints the usual form: "72h0m0s", "10m0s", "1.5s", "300ms", "0s".
//
// A plain value; all operations are thread-safe.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::platform {

class Duration {
 public:
  constexpr Duration() = default;
  static constexpr Duration Nanoseconds(std::int64_t count) { return Duration(count); }
  template <typename Rep, typename Period>
  static constexpr Duration From(std::chrono::duration<Rep, Period> span) {
    return Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(span).count());
  }

  constexpr std::int64_t Count() const { return nanoseconds_; }
  constexpr std::chrono::nanoseconds ToChrono() const {
    return std::chrono::nanoseconds(nanoseconds_);
  }
  // The span in seconds, with its fraction.
  constexpr double Seconds() const { return static_cast<double>(nanoseconds_) / 1e9; }

  // The usual printed form, for instance "72h0m0s" or "1.5s".
  std::string String() const;

  constexpr auto operator<=>(const Duration&) const = default;
  constexpr Duration operator-() const { return Duration(-nanoseconds_); }
  constexpr Duration operator+(Duration other) const {
    return Duration(nanoseconds_ + other.nanoseconds_);
  }
  constexpr Duration operator-(Duration other) const {
    return Duration(nanoseconds_ - other.nanoseconds_);
  }
  constexpr Duration operator*(std::int64_t factor) const {
    return Duration(nanoseconds_ * factor);
  }

 private:
  constexpr explicit Duration(std::int64_t nanoseconds) : nanoseconds_(nanoseconds) {}

  std::int64_t nanoseconds_ = 0;
};

inline constexpr Duration kNanosecond = Duration::Nanoseconds(1);
inline constexpr Duration kMicrosecond = Duration::Nanoseconds(1'000);
inline constexpr Duration kMillisecond = Duration::Nanoseconds(1'000'000);
inline constexpr Duration kSecond = Duration::Nanoseconds(1'000'000'000);
inline constexpr Duration kMinute = Duration::Nanoseconds(60'000'000'000);
inline constexpr Duration kHour = Duration::Nanoseconds(3'600'000'000'000);

// Reads a duration text; the error names the text and what is wrong with it.
Result<Duration> ParseDuration(std::string_view text);

}  // namespace korva::platform
