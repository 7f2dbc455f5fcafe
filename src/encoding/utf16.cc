#include "encoding/utf16.h"

#include <cstdint>

namespace korva::encoding {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUTF8(std::string& out, char32_t code_point) {
  const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

platform::Result<std::string> UTF16Decoder::Decode(std::span<const std::byte> bytes) const {
  const auto unit_at = [&](std::size_t offset) -> char32_t {
    const auto first = std::to_integer<char32_t>(bytes[offset]);
    const auto second = std::to_integer<char32_t>(bytes[offset + 1]);
    return endianness_ == Endianness::kLittle ? (second << 8) | first : (first << 8) | second;
  };

  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  std::size_t offset = 0;
  while (offset + 2 <= bytes.size()) {
    const char32_t unit = unit_at(offset);
    offset += 2;
    if (IsHighSurrogate(unit) && offset + 2 <= bytes.size() && IsLowSurrogate(unit_at(offset))) {
      const char32_t low = unit_at(offset);
      offset += 2;
      AppendUTF8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUTF8(text, kReplacement);
    } else {
      AppendUTF8(text, unit);
    }
  }
  if (offset < bytes.size()) {
    AppendUTF8(text, kReplacement);  // a single byte cannot make a code unit
  }
  return text;
}

UTF16Decoder newDecoderUTF16(Endianness endianness) { return UTF16Decoder(endianness); }

platform::Result<std::string> Decode(std::span<const std::byte> bytes) {
  return newDecoderUTF16(Endianness::kLittle).Decode(bytes);
}

}  // namespace korva::encoding
