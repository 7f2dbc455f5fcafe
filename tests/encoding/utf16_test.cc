#include "encoding/utf16.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace korva::encoding {
namespace {

std::vector<std::byte> Bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> bytes;
  for (const unsigned value : values) {
    bytes.push_back(static_cast<std::byte>(value));
  }
  return bytes;
}

TEST(UTF16Test, DecodesLittleEndianToUTF8AndReplacesWhatIsMalformed) {
  const std::pair<std::vector<std::byte>, std::string_view> cases[] = {
      {Bytes({}), ""},
      {Bytes({'j', 0, 'o', 0}), "jo"},
      {Bytes({0xE9, 0x00, 0x6C, 0x04}), "\u00e9\u046c"},
      {Bytes({0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},  // a surrogate pair
      {Bytes({0xFF, 0xFE, 'a', 0}), "\ufeffa"},         // a byte-order mark is a character
      {Bytes({0xFE, 0xFF, 'a', 0}), "\ufffea"},         // and never switches the order
      {Bytes({0x3D, 0xD8, 'a', 0}), "\ufffda"},         // a high surrogate alone
      {Bytes({0x00, 0xDE, 'a', 0}), "\ufffda"},         // a low surrogate alone
      {Bytes({0x3D, 0xD8}), "\ufffd"},                  // a high surrogate at the end
      {Bytes({'a', 0, 'b'}), "a\ufffd"},                // a single byte left over
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Decode(bytes).value(), text);
  }
}

TEST(UTF16Test, BigEndianDecoderReadsHighByteFirst) {
  EXPECT_EQ(newDecoderUTF16(Endianness::kBig).Decode(Bytes({0, 'h', 0x04, 0x6C})).value(),
            "h\u046c");
}

}  // namespace
}  // namespace korva::encoding
