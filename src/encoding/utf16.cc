/*
 * Turns bytes into UTF-8 by walking them two at a time, joining surrogate pairs and writing the
 * replacement character for what cannot be decoded. No path returns an error.
 */
#include "encoding/utf16.h"

#include <cstdint>

#include "platform/utf8.h"

namespace korva::encoding {
namespace {

constexpr char32_t kReplacement = platform::utf8::kReplacementCharacter;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

platform::Result<std::string> UTF16Decoder::Decode(std::span<const std::byte> bytes) const {
  const auto unit_at = [&](std::size_t offset) -> char32_t {
    const auto first = std::to_integer<char32_t>(bytes[offset]);
    const auto second = std::to_integer<char32_t>(bytes[offset + 1]);
    return endianness_ == Endianness::kLittle ? (second << 8) | first : (first << 8) | second;
  };

  std::string text;
  // A code unit of two bytes becomes at most three bytes of UTF-8, hence one and a half times the
  // input.
  text.reserve(bytes.size() + bytes.size() / 2);
  std::size_t offset = 0;
  while (offset + 2 <= bytes.size()) {
    const char32_t unit = unit_at(offset);
    offset += 2;
    // The next unit is consumed only when it is a low surrogate: a lone high surrogate before "A"
    // gives U+FFFD and then "A".
    if (IsHighSurrogate(unit) && offset + 2 <= bytes.size() && IsLowSurrogate(unit_at(offset))) {
      const char32_t low = unit_at(offset);
      offset += 2;
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      platform::utf8::AppendRune(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      platform::utf8::AppendRune(text, kReplacement);
    } else {
      platform::utf8::AppendRune(text, unit);
    }
  }
  if (offset < bytes.size()) {
    platform::utf8::AppendRune(text, kReplacement);  // a single byte cannot make a code unit
  }
  return text;
}

UTF16Decoder newDecoderUTF16(Endianness endianness) { return UTF16Decoder(endianness); }

platform::Result<std::string> Decode(std::span<const std::byte> bytes) {
  return newDecoderUTF16(Endianness::kLittle).Decode(bytes);
}

}  // namespace korva::encoding
