// UTF-8 decoding for texts that may hold any bytes: every byte that does not begin a
// well-formed sequence reads as one U+FFFD, so that a byte string is always a sequence of
// characters and decoding never fails.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korva::platform::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Rune {
  char32_t code_point = 0;
  // Bytes taken from the text: 1 to 4.
  std::size_t size = 0;
};

// The character at the start of `text`, which must not be empty. A byte that does not begin a
// well-formed sequence (a stray continuation byte, a truncated or overlong sequence, a
// surrogate, a value above U+10FFFF) gives U+FFFD and size 1.
Rune DecodeRune(std::string_view text);

// Appends the UTF-8 form of `code_point`, a Unicode scalar value.
void AppendRune(std::string& out, char32_t code_point);

}  // namespace korva::platform::utf8
