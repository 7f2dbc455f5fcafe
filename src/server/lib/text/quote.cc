/*
 * Turns text into a double-quoted literal, decoding one UTF-8 character at a time; visible
 * characters are copied and the rest become escapes.
 */
#include "server/lib/text/quote.h"

#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "platform/utf8.h"

namespace korva::server::lib::text {

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text);
    const std::string_view bytes = text.substr(0, rune.size);
    text.remove_prefix(rune.size);
    const char32_t code_point = rune.code_point;
    // Size 1 marks a byte that is not valid UTF-8, so 0xff becomes \xff. A genuine U+FFFD takes
    // three bytes and is handled below as a character.
    if (code_point == platform::utf8::kReplacementCharacter && rune.size == 1) {
      quoted += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes.front()));
      continue;
    }
    if (code_point < 0x80) {
      // Characters with an escape of their own, and the letter of that escape.
      constexpr std::string_view kNamed = "\a\b\f\n\r\t\v\"\\";
      // Parallel to `kNamed`, so the order must agree: a line feed is at index 3 in one and "n" at
      // index 3 in the other.
      constexpr std::string_view kLetters = "abfnrtv\"\\";
      if (const std::size_t at = kNamed.find(static_cast<char>(code_point));
          at != std::string_view::npos) {
        quoted += '\\';
        quoted += kLetters[at];
        continue;
      }
    }
    if ((code_point >= ' ' && code_point < 0x7f) ||
        (code_point >= 0x80 && u_isgraph(static_cast<UChar32>(code_point)) != 0)) {
      quoted += bytes;
    } else if (code_point < 0x80) {
      quoted += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(code_point));
    } else if (code_point < 0x10000) {
      quoted += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(code_point));
    } else {
      quoted += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(code_point));
    }
  }
  return quoted + "\"";
}

}  // namespace korva::server::lib::text
