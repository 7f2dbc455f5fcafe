#include "platform/duration.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace korva::platform {
namespace {

struct Unit {
  std::string_view name;
  std::uint64_t nanoseconds;
};

// "µ" is the micro sign U+00B5, "μ" the Greek letter mu U+03BC; both are accepted for "us".
constexpr std::array<Unit, 8> kUnits{{
    {"ns", 1},
    {"us", 1'000},
    {"\u00b5s", 1'000},
    {"\u03bcs", 1'000},
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

// The magnitude limit: 2^63 nanoseconds, reachable only by a negative span.
constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits as a number; nullopt when they exceed the magnitude limit.
std::optional<std::uint64_t> TakeInteger(std::string_view& text) {
  std::uint64_t value = 0;
  while (!text.empty() && IsDigit(text.front())) {
    if (value > kMagnitudeLimit / 10) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(text.front() - '0');
    if (value > kMagnitudeLimit) {
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  return value;
}

// Fraction digits as a numerator over `scale`; digits beyond what the numerator can hold are
// read and dropped, since they cannot change the result.
void TakeFraction(std::string_view& text, std::uint64_t& numerator, double& scale) {
  numerator = 0;
  scale = 1;
  bool overflowed = false;
  while (!text.empty() && IsDigit(text.front())) {
    if (!overflowed && numerator <= std::numeric_limits<std::int64_t>::max() / 10) {
      const std::uint64_t next = numerator * 10 + static_cast<std::uint64_t>(text.front() - '0');
      if (next <= kMagnitudeLimit) {
        numerator = next;
        scale *= 10;
      } else {
        overflowed = true;
      }
    } else {
      overflowed = true;
    }
    text.remove_prefix(1);
  }
}

// Appends `value` / 10^precision to `out` with trailing zeros (and a bare point) dropped,
// returning the integer part.
std::uint64_t AppendFraction(std::string& out, std::uint64_t value, int precision) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < precision; ++i) {
    const auto digit = static_cast<char>('0' + value % 10);
    significant = significant || digit != '0';
    if (significant) {
      digits.insert(digits.begin(), digit);
    }
    value /= 10;
  }
  if (!digits.empty()) {
    out.append(".").append(digits);
  }
  return value;
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  const std::string_view original = text;
  const auto invalid = [&] {
    return Fail(Error::New(fmt::format("invalid duration \"{}\"", original)));
  };

  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "0") {
    return Duration();
  }
  if (text.empty()) {
    return invalid();
  }

  std::uint64_t total = 0;
  while (!text.empty()) {
    if (!IsDigit(text.front()) && text.front() != '.') {
      return invalid();
    }
    const std::size_t before_integer = text.size();
    const std::optional<std::uint64_t> integer = TakeInteger(text);
    if (!integer) {
      return invalid();
    }
    const bool had_integer = text.size() != before_integer;

    std::uint64_t fraction = 0;
    double scale = 1;
    bool had_fraction = false;
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      const std::size_t before_fraction = text.size();
      TakeFraction(text, fraction, scale);
      had_fraction = text.size() != before_fraction;
    }
    if (!had_integer && !had_fraction) {
      return invalid();  // "." alone, or "-.s"
    }

    std::size_t unit_length = 0;
    while (unit_length < text.size() && text[unit_length] != '.' && !IsDigit(text[unit_length])) {
      ++unit_length;
    }
    if (unit_length == 0) {
      return Fail(Error::New(fmt::format("missing unit in duration \"{}\"", original)));
    }
    const std::string_view unit_name = text.substr(0, unit_length);
    text.remove_prefix(unit_length);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_name) {
        unit = &candidate;
      }
    }
    if (unit == nullptr) {
      return Fail(
          Error::New(fmt::format("unknown unit \"{}\" in duration \"{}\"", unit_name, original)));
    }

    if (*integer > kMagnitudeLimit / unit->nanoseconds) {
      return invalid();
    }
    std::uint64_t piece = *integer * unit->nanoseconds;
    if (fraction > 0) {
      // The fraction's share is below one unit, so it fits; it is truncated, never rounded up.
      piece += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                          (static_cast<double>(unit->nanoseconds) / scale));
      if (piece > kMagnitudeLimit) {
        return invalid();
      }
    }
    total += piece;
    if (total > kMagnitudeLimit) {
      return invalid();
    }
  }

  if (negative) {
    return Duration::Nanoseconds(static_cast<std::int64_t>(0 - total));
  }
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return invalid();
  }
  return Duration::Nanoseconds(static_cast<std::int64_t>(total));
}

std::string Duration::String() const {
  if (nanoseconds_ == 0) {
    return "0s";
  }
  const bool negative = nanoseconds_ < 0;
  // Two's complement: the magnitude of the least value still fits an unsigned count.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(nanoseconds_)
                                     : static_cast<std::uint64_t>(nanoseconds_);

  std::string out;
  if (magnitude < 1'000'000'000) {
    // Below one second the unit follows the size: ns, µs or ms, with a fraction.
    int precision = 0;
    std::string_view unit;
    if (magnitude < 1'000) {
      unit = "ns";
    } else if (magnitude < 1'000'000) {
      precision = 3;
      unit = "\u00b5s";
    } else {
      precision = 6;
      unit = "ms";
    }
    std::string fraction;
    const std::uint64_t whole = AppendFraction(fraction, magnitude, precision);
    out = fmt::format("{}{}{}", whole, fraction, unit);
  } else {
    std::string fraction;
    std::uint64_t seconds = AppendFraction(fraction, magnitude, 9);
    const std::uint64_t minutes = seconds / 60;
    seconds %= 60;
    if (minutes == 0) {
      out = fmt::format("{}{}s", seconds, fraction);
    } else if (minutes < 60) {
      out = fmt::format("{}m{}{}s", minutes, seconds, fraction);
    } else {
      out = fmt::format("{}h{}m{}{}s", minutes / 60, minutes % 60, seconds, fraction);
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace korva::platform
