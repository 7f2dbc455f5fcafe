#include "server/lib/dn/ber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::server::lib::dn {
namespace {

using namespace std::string_literals;

TEST(BERContentTest, GivesTheContentOctetsOfOneElement) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x04\x02Hi"s, "Hi"},
      {"\x04\x00"s, ""},
      {"\x04\x81\x03"
       "abc"s,
       "abc"},                                     // long-form length
      {"\x04\x82\x00\x01z"s, "z"},                 // long form with a leading zero
      {"\x1f\x81\x00\x01x"s, "x"},                 // high tag number
      {"\x30\x03\x02\x01\x01"s, "\x02\x01\x01"s},  // constructed: the nested octets
      {"\x30\x80\x04\x01"
       "a\x00\x00"s,
       "\x04\x01"
       "a"s},  // indefinite length
      {"\x30\x80\x30\x80\x04\x01"
       "a\x00\x00\x00\x00"s,
       "\x30\x80\x04\x01"
       "a\x00\x00"s},
  };
  for (const auto& [encoding, content] : cases) {
    const platform::Result<std::string_view> read = BERContent(encoding);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(*read, content);
  }
}

TEST(BERContentTest, RefusesAnythingButOneWholeElement) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "element missing"},
      {"\x04"s, "length octets missing"},
      {"\x1f\x81"s, "identifier octets cut short"},
      {"\x04\x05"
       "ab"s,
       "content shorter than its length"},
      {"\x04\x88\xff\xff\xff\xff\xff\xff\xff\xff"s, "content shorter than its length"},
      {"\x04\x89\x01\x01\x01\x01\x01\x01\x01\x01\x01"s, "length too long"},
      {"\x04\x82\x00"s, "length octets cut short"},
      {"\x04\xff"s, "reserved length octet 0xff"},
      {"\x04\x80\x00\x00"s, "indefinite length of a primitive element"},
      {"\x30\x80\x04\x01"
       "a"s,
       "end-of-contents marker missing"},
      {"\x30\x80\x04\x09"
       "a\x00\x00"s,
       "content shorter than its length"},
      {"\x04\x01"
       "ab"s,
       "trailing bytes after value"},
      {"\x30\x80\x00\x00\x00"s, "trailing bytes after value"},
  };
  for (const auto& [encoding, message] : cases) {
    const platform::Result<std::string_view> read = BERContent(encoding);
    ASSERT_FALSE(read.has_value()) << message;
    EXPECT_EQ(read.error().Text(), message);
  }
}

TEST(BERContentTest, DeepIndefiniteNestingNeedsNoStack) {
  std::string encoding;
  for (int i = 0; i < 100'000; ++i) {
    encoding.append("\x30\x80");
  }
  for (int i = 0; i < 100'000; ++i) {
    encoding.append("\x00\x00"s);
  }
  const platform::Result<std::string_view> read = BERContent(encoding);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(read->size(), encoding.size() - 4);
}

}  // namespace
}  // namespace korva::server::lib::dn
