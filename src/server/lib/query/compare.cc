/*
 * Decides whether an entry value stands in a given relation to a query bound. `CompareAny` picks a
 * rule by the kind of the left value: numbers, booleans and times demand a bound of their own
 * kind, while texts go to `CompareText`, which turns the left text into whatever the bound is.
 * Reading a text as a number takes two passes: `ScanNumber` checks the notation and estimates the
 * magnitude, then `std::from_chars` converts, and `ReadFloat` uses the estimate to tell overflow
 * from underflow.
 */
#include "server/lib/query/compare.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "platform/log/logger.h"

namespace korva::server::lib::query {
namespace {

namespace log = platform::log;

// With a not-a-number on either side, all five symbols give false, and no Warn line is written,
// since the symbol itself is supported.
template <typename T>
bool CompareNumbers(T left, T right, std::string_view symbol) {
  if (symbol == "<") {
    return left < right;
  }
  if (symbol == "=") {
    return left == right;
  }
  if (symbol == ">") {
    return left > right;
  }
  if (symbol == "<=") {
    return left <= right;
  }
  if (symbol == ">=") {
    return left >= right;
  }
  log::Warn("compare number by unsupported symbol", log::String("symbol", symbol));
  return false;
}

// The inclusive symbols are negations of the opposite strict test: `<=` is "not after", so equal
// instants satisfy it. A "=" falls through to the Warn line.
bool CompareTimes(const platform::Time& left, const platform::Time& right,
                  std::string_view symbol) {
  if (symbol == "<") {
    return left.Before(right);
  }
  if (symbol == ">") {
    return left.After(right);
  }
  if (symbol == "<=") {
    return !left.After(right);
  }
  if (symbol == ">=") {
    return !left.Before(right);
  }
  log::Warn("compare time by unsupported symbol", log::String("symbol", symbol));
  return false;
}

// Only the listed spellings count: "tRUE" or "yes" gives nothing, which is different from false.
std::optional<bool> ReadBool(std::string_view text) {
  for (const std::string_view truth : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == truth) {
      return true;
    }
  }
  for (const std::string_view falsehood : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == falsehood) {
      return false;
    }
  }
  return std::nullopt;
}

// `lower` must already be in lower case, as only `text` is folded. The folding covers ASCII
// letters alone, and texts of different length are unequal.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool IsDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Checks that `body` (a number without its sign and base prefix) is a mantissa with at least one
// digit and an optional fraction, then an exponent (required in hexadecimal notation, which
// counts it in powers of two). Gives the power of the base, or of two, of the leading digit:
// enough to tell a number too large for a double from one too small.
std::optional<std::int64_t> ScanNumber(std::string_view body, bool hex) {
  // The exponent is cut back to this cap after each digit, so the next step reaches at most
  // 10,000,000,009 and a long run of exponent digits cannot overflow 64 bits.
  constexpr std::int64_t kExponentCap = 1'000'000'000;
  // One hexadecimal digit is worth four powers of two, the unit its exponent counts in.
  const std::int64_t digit_scale = hex ? 4 : 1;
  std::size_t at = 0;
  bool any_digit = false;
  bool significant = false;
  std::int64_t integer_digits = 0;
  std::int64_t fraction_zeros = 0;
  for (; at < body.size() && IsDigit(body[at], hex); ++at) {
    any_digit = true;
    // Leading zeros do not count: "007" has one integer digit here.
    significant = significant || body[at] != '0';
    integer_digits += significant ? 1 : 0;
  }
  if (at < body.size() && body[at] == '.') {
    for (++at; at < body.size() && IsDigit(body[at], hex); ++at) {
      any_digit = true;
      // Zeros after the point matter only until the first other digit, and only when the integer
      // part had none: "0.005" counts two, "1.005" none.
      if (!significant) {
        significant = body[at] != '0';
        fraction_zeros += significant ? 0 : 1;
      }
    }
  }
  if (!any_digit) {
    return std::nullopt;
  }
  std::int64_t exponent = 0;
  // Hexadecimal notation marks its exponent with "p" because "e" is one of its digits.
  if (at < body.size() && (body[at] == (hex ? 'p' : 'e') || body[at] == (hex ? 'P' : 'E'))) {
    ++at;
    bool negative = false;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) {
      negative = body[at] == '-';
      ++at;
    }
    // Refuses an exponent without digits, such as "1e" or "1e+".
    if (at == body.size()) {
      return std::nullopt;
    }
    for (; at < body.size() && IsDigit(body[at], false); ++at) {
      exponent = std::min(exponent * 10 + (body[at] - '0'), kExponentCap);
    }
    exponent = negative ? -exponent : exponent;
  } else if (hex) {
    return std::nullopt;
  }
  // Anything left over, as in "5kg", makes the whole text no number.
  if (at != body.size()) {
    return std::nullopt;
  }
  // "123.4e2" has three integer digits and gives 2 + 2 = 4; "0.005e1" gives 1 - 3 = -2;
  // hexadecimal "10p0" gives 1 * 4 + 0 = 4. A plain zero gives -1, which does no harm because its
  // conversion is never out of range.
  return integer_digits > 0 ? (integer_digits - 1) * digit_scale + exponent
                            : exponent - (fraction_zeros + 1) * digit_scale;
}

// The text read as a 64-bit float: an optional sign, then decimal digits with an optional
// fraction and exponent, hexadecimal notation ("0x1.8p1"), or the words for infinity and
// not-a-number in any letter case. A number beyond the range of a double gives nothing; one
// too small for it reads as zero.
std::optional<double> ReadFloat(std::string_view text) {
  bool negative = false;
  // The sign is taken off here because `std::from_chars` accepts no leading "+". A second sign, as
  // in "--5", is then refused by `ScanNumber`.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (EqualsIgnoringCase(text, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // `std::from_chars` wants hexadecimal digits without the "0x". A bare "0x" is not treated as
  // hexadecimal and fails in `ScanNumber` on the "x" left over.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    text.remove_prefix(2);
  }
  const std::optional<std::int64_t> magnitude = ScanNumber(text, hex);
  if (!magnitude) {
    return std::nullopt;
  }
  double number = 0;
  const auto [end, status] =
      std::from_chars(text.data(), text.data() + text.size(), number,
                      hex ? std::chars_format::hex : std::chars_format::general);
  // `std::from_chars` reports too large and too small with the same status and leaves `number`
  // untouched. The magnitude separates them: "1e400" gives 400 and is refused, "1e-400" gives -400
  // and becomes zero.
  if (status == std::errc::result_out_of_range) {
    if (*magnitude >= 0) {
      return std::nullopt;
    }
    number = 0;
  } else if (status != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * number;
}

// A signed integer or float bound widened to a 64-bit float, for the text rule.
std::optional<double> WidenedBound(const Value& bound) {
  // Unsigned bounds give nothing, so a text never compares with them. Integers beyond 2^53 may be
  // rounded by the widening.
  return std::visit(
      []<typename T>(const T& value) -> std::optional<double> {
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
          return static_cast<double>(value);
        } else if constexpr (std::is_same_v<T, Int> || std::is_same_v<T, Int32> ||
                             std::is_same_v<T, Int64>) {
          return static_cast<double>(value.value);
        } else {
          return std::nullopt;
        }
      },
      static_cast<const Value::variant&>(bound));
}

// The bound's kind decides how `left` is read. Two texts are never ordered: "a" < "b" gives false,
// without a Warn line.
bool CompareText(const std::string& left, const Value& right, std::string_view symbol) {
  if (const auto* text = right.Get<std::string>()) {
    return symbol == "=" && left == *text;
  }
  if (const bool* truth = right.Get<bool>(); truth != nullptr) {
    // A text that reads as no boolean leaves the optional empty, which equals neither true nor
    // false.
    return symbol == "=" && ReadBool(left) == *truth;
  }
  // With bound 10 and symbol "<", the text "9" holds because 9 < 10 as numbers, although it sorts
  // after "10" as text.
  if (const std::optional<double> bound = WidenedBound(right)) {
    const std::optional<double> number = ReadFloat(left);
    return number.has_value() && CompareNumbers(*number, *bound, symbol);
  }
  return false;
}

}  // namespace

bool CompareAny(const Value& left, const Value& right, std::string_view symbol) {
  return std::visit(
      [&]<typename T>(const T& value) -> bool {
        if constexpr (std::is_same_v<T, Int64> || std::is_same_v<T, Int> ||
                      std::is_same_v<T, Uint64> || std::is_same_v<T, Uint>) {
          // The kinds must match exactly: an `Int64` of 5 against an `Int` of 5 is false. Such a
          // mismatch is silent, unlike an unsupported left kind.
          const T* bound = right.Get<T>();
          return bound != nullptr && CompareNumbers(value.value, bound->value, symbol);
        } else if constexpr (std::is_same_v<T, double>) {
          const double* bound = right.Get<double>();
          return bound != nullptr && CompareNumbers(value, *bound, symbol);
        } else if constexpr (std::is_same_v<T, bool>) {
          const bool* bound = right.Get<bool>();
          return bound != nullptr && symbol == "=" && value == *bound;
        } else if constexpr (std::is_same_v<T, platform::Time>) {
          const platform::Time* bound = right.Get<platform::Time>();
          return bound != nullptr && CompareTimes(value, *bound, symbol);
        } else if constexpr (std::is_same_v<T, TextList>) {
          // One matching element is enough, whatever the symbol, and an empty list never holds.
          return std::ranges::any_of(value.values, [&](const std::string& element) {
            return CompareText(element, right, symbol);
          });
        } else if constexpr (std::is_same_v<T, std::string>) {
          return CompareText(value, right, symbol);
        } else {
          // `float` and `Int32` on the left also end here, though `WidenedBound` accepts them as
          // bounds for a text.
          log::Warn("unsupported comparison", log::String("type1", KindName(left)),
                    log::String("type2", KindName(right)), log::String("symbol", symbol));
          return false;
        }
      },
      static_cast<const Value::variant&>(left));
}

}  // namespace korva::server::lib::query
