/*
 * Checks DecodeRune on the first character of a text and AppendRune on the way back to bytes.
 * Malformed input gives the replacement character with size 1, so a caller that advances by the
 * size looks at the very next byte again.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::platform::utf8 {
namespace {

TEST(UTF8Test, EveryByteOutsideAWellFormedSequenceIsOneReplacementCharacter) {
  struct Case {
    std::string text;
    char32_t code_point;
    std::size_t size;
  };
  // The literal "\xe2\x84" stands apart from "a" because a is a hexadecimal digit and would be
  // read into the escape.
  const std::vector<Case> cases = {
      {"a", U'a', 1},
      {"\xc3\xa4", U'ä', 2},
      {"\xe2\x84\xaa", U'\u212a', 3},
      {"\xf0\x9f\x98\x80", U'\U0001f600', 4},
      {"\xef\xbf\xbd", kReplacementCharacter, 3},      // a real U+FFFD takes three bytes
      {"\x80", kReplacementCharacter, 1},              // stray continuation byte
      {"\xc0\xaf", kReplacementCharacter, 1},          // overlong
      {"\xe0\x80\xaf", kReplacementCharacter, 1},      // overlong
      {"\xed\xa0\x80", kReplacementCharacter, 1},      // surrogate
      {"\xf4\x90\x80\x80", kReplacementCharacter, 1},  // above U+10FFFF
      {"\xe2\x84", kReplacementCharacter, 1},          // cut short
      {"\xe2\x84"
       "a",
       kReplacementCharacter, 1},
      {"\xff", kReplacementCharacter, 1},
  };
  for (const Case& c : cases) {
    const Rune rune = DecodeRune(c.text);
    EXPECT_EQ(rune.code_point, c.code_point) << c.text;
    // The size tells a real U+FFFD, 3, from a decoding error, 1.
    EXPECT_EQ(rune.size, c.size) << c.text;
  }
  std::string encoded;
  for (const char32_t c : {U'a', U'ä', U'\u212a', U'\U0001f600'}) {
    AppendRune(encoded, c);
  }
  EXPECT_EQ(encoded, "a\xc3\xa4\xe2\x84\xaa\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace korva::platform::utf8
