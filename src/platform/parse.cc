/*
 * Turns short texts into values by exact rules, without skipping blanks: callers that allow blanks
 * around a value call TrimBlanks first.
 */
#include "platform/parse.h"

#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

namespace korva::platform {

Result<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (std::string_view spelling : kTrue) {
    if (text == spelling) {
      return true;
    }
  }
  for (std::string_view spelling : kFalse) {
    if (text == spelling) {
      return false;
    }
  }
  return Fail(Error::New(fmt::format("invalid boolean \"{}\"", text)));
}

Result<std::int64_t> ParseInt64(std::string_view text) {
  // std::from_chars takes a leading "-" but not "+".
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') {
      // Without this, from_chars would accept the "-1" left after the plus sign.
      digits = {};  // "+-1" is no number
    }
  }
  std::int64_t value = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Tested first, so 9223372036854775808, one above the maximum, is reported as out of range
  // rather than as malformed.
  if (status == std::errc::result_out_of_range) {
    return Fail(Error::New(fmt::format("integer out of range \"{}\"", text)));
  }
  // from_chars stops at the first character that is no digit; for "12x" `end` points at the x, and
  // the text is refused rather than read as 12.
  if (status != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return Fail(Error::New(fmt::format("invalid integer \"{}\"", text)));
  }
  return value;
}

// The result is a view into `text` and is valid only as long as its characters are.
std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  // For two blanks, `a b` and one blank, the first kept index is 2 and the last is 4, so the
  // length is 3.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace korva::platform
