/*
 * Pins the Base64 codec from both sides. One table of byte and text pairs runs through encoding
 * and decoding, then the decoder alone gets line ends it must skip and malformed text it must
 * refuse with an exact message.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace korva::platform {
namespace {

using std::string_view_literals::operator""sv;

TEST(Base64Test, EncodesAndDecodesTheRFC4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\x00"sv, "+/8A"},  // the last two letters of the alphabet, and a NUL byte
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(EncodeBase64(bytes), text);
    EXPECT_EQ(DecodeBase64(text).value(), bytes) << text;
  }
}

TEST(Base64Test, SkipsLineEnds) { EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy\n").value(), "foobar"); }

// The offset in a message counts from zero and points at the first byte that cannot stand. Text
// that ends too early reports its length, so "Zg" gives 2 and "Zg=" gives 3, while a lone letter
// after a full group is itself blamed, so "Zm9vY" gives 4.
TEST(Base64Test, RefusesWhatIsNotPaddedStandardBase64) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zm9v!mFy", "illegal base64 data at input byte 4"},  // outside the alphabet
      {"Zm9v-_Fy", "illegal base64 data at input byte 4"},  // the URL alphabet
      {"Zm9v YmFy", "illegal base64 data at input byte 4"},
      {"Zg", "illegal base64 data at input byte 2"},  // padding left out
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // padding before the end
      {"Zm9vY", "illegal base64 data at input byte 4"},
  };
  for (const auto& [text, message] : cases) {
    const auto decoded = DecodeBase64(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().Text(), message) << text;
  }
}

}  // namespace
}  // namespace korva::platform
