/*
 * Converts between UTF-8 bytes and code points, one at a time; decoding is strict, while encoding
 * picks the length from the value alone and checks nothing.
 */
#include "platform/utf8.h"

namespace korva::platform::utf8 {

// The text must not be empty, since the lead byte is read unconditionally.
Rune DecodeRune(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  // Consuming just one byte lets the caller resume at the next, which may start a valid sequence.
  constexpr Rune kInvalid{kReplacementCharacter, 1};
  std::size_t size = 0;
  char32_t code_point = 0;
  // The range the second byte must lie in; it excludes overlong forms, surrogates and values
  // above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    code_point = lead & 0x0Fu;
    // E0 A0 80 is U+0800, the least value needing three bytes; ED 9F BF is U+D7FF, just below the
    // surrogates.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    code_point = lead & 0x07u;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return kInvalid;
  }
  // The size is tested first, so a truncated sequence is never read past its end.
  if (text.size() < size || byte(1) < low || byte(1) > high) {
    return kInvalid;
  }
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) {
      return kInvalid;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3Fu);
  }
  return {code_point, size};
}

void AppendRune(std::string& out, char32_t code_point) {
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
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

}  // namespace korva::platform::utf8
