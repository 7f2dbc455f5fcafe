#include "server/core/task/resource.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korva::server::core::task {
namespace {

// `text` between double quotes, with the quote, the backslash and whatever would not show
// (control and format characters, separators other than the blank, bytes that are not UTF-8)
// escaped, as in "a\tb\x80\u200b".
std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 code_point = 0;
    U8_NEXT(bytes, at, length, code_point);
    if (code_point < 0) {
      for (std::int32_t i = start; i < at; ++i) {
        quoted += fmt::format("\\x{:02x}", bytes[i]);
      }
      continue;
    }
    switch (code_point) {
      case '"':
        quoted += "\\\"";
        continue;
      case '\\':
        quoted += "\\\\";
        continue;
      case '\a':
        quoted += "\\a";
        continue;
      case '\b':
        quoted += "\\b";
        continue;
      case '\f':
        quoted += "\\f";
        continue;
      case '\n':
        quoted += "\\n";
        continue;
      case '\r':
        quoted += "\\r";
        continue;
      case '\t':
        quoted += "\\t";
        continue;
      case '\v':
        quoted += "\\v";
        continue;
      default:
        break;
    }
    if (code_point == ' ' || (code_point > ' ' && code_point < 0x7f) ||
        (code_point >= 0x80 && u_isgraph(code_point) != 0)) {
      quoted.append(
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    } else if (code_point < 0x80) {
      quoted += fmt::format("\\x{:02x}", code_point);
    } else if (code_point < 0x10000) {
      quoted += fmt::format("\\u{:04x}", code_point);
    } else {
      quoted += fmt::format("\\U{:08x}", code_point);
    }
  }
  return quoted + "\"";
}

}  // namespace

bool IsKind(std::string_view kind) {
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

platform::Error Resource::WriteJSON(platform::json::Writer& out) const {
  return platform::json::WriteRecord(out, *this);
}

platform::Error Resource::ReadJSON(const platform::json::Document& document) {
  if (platform::Error error = platform::json::ReadRecord(document, *this)) {
    return platform::Error::Wrap("failed to unmarshal task resource", error);
  }
  if (!IsKind(Kind)) {
    return platform::Error::New(
        fmt::format("kind should be one of [{}]: {}", fmt::join(kKinds, " "), QuotedText(Kind)));
  }
  return {};
}

}  // namespace korva::server::core::task
