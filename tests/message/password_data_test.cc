/*
 * Checks how Decode() turns a binary notification into a name, a password and a time. The message
 * has a 13-byte header (a leading byte, an 8-byte time in milliseconds since the Unix epoch and
 * two 2-byte text lengths) followed by both texts in UTF-16. Notification() builds such messages,
 * and some tests then cut or patch them at fixed offsets. Messages shorter than the header or than
 * their stated lengths are refused, as are those whose texts end beyond 32767 bytes; extra bytes
 * after the texts are ignored.
 */
#include "message/password_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

namespace korva::message {
namespace {

// A notification laid out as the notifier writes it.
std::vector<std::byte> Notification(platform::ByteOrder order, std::int64_t milliseconds,
                                    std::u16string_view username, std::u16string_view password,
                                    std::size_t trailing = 0) {
  // Offsets that the tests below rely on: 0 is this byte, 1 to 8 the time, 9 and 10 the name's
  // length, 11 and 12 the password's length, and the name starts at 13.
  std::vector<std::byte> bytes{std::byte{0x7F}};
  const auto put = [&](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      // For the value 0x0102 in two bytes, big-endian shifts by 8 and then 0, giving 01 02;
      // little-endian shifts by 0 and then 8, giving 02 01.
      const int shift = order.IsBigEndian() ? (width - 1 - i) * 8 : i * 8;
      bytes.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
  };
  // Ignores `order` on purpose: the low byte comes first even when the header is big-endian.
  const auto put_text = [&](std::u16string_view text) {
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<std::byte>(unit & 0xFF));
      bytes.push_back(static_cast<std::byte>(unit >> 8));
    }
  };
  // The cast keeps the bit pattern of a negative time, so -1 is written as eight 0xFF bytes.
  put(static_cast<std::uint64_t>(milliseconds), 8);
  // Lengths count bytes, not characters: a name of four UTF-16 units is stated as 8.
  put(username.size() * 2, 2);
  put(password.size() * 2, 2);
  put_text(username);
  put_text(password);
  bytes.insert(bytes.end(), trailing, std::byte{0xAB});
  return bytes;
}

class DecodeTest : public ::testing::Test {
 protected:
  // Decoded times are shown in the local zone, so the zone is fixed to make the expected text the
  // same on every machine. tzset() makes the C library pick up the changed variable.
  void SetUp() override {
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(DecodeTest, DecodesInEitherByteOrderWithTextsAlwaysLittleEndian) {
  for (const platform::ByteOrder order :
       {platform::ByteOrder::LittleEndian(), platform::ByteOrder::BigEndian()}) {
    // 1766361600 seconds is midnight UTC on 2025-12-22, hence 09:00 in Tokyo, and the remaining
    // 250 ms print as .25. The last argument appends five bytes that must not end up in the
    // password.
    const auto bytes = Notification(order, 1'766'361'600'250, u"j\u00f6rg", u"P@ss w\u00f6rd!", 5);
    const PasswordData data = Decode(order, bytes).value();
    EXPECT_EQ(data.Username, "j\u00f6rg");
    EXPECT_EQ(data.Password, "P@ss w\u00f6rd!");
    EXPECT_EQ(data.UpdatedAt.ToRFC3339().value(), "2025-12-22T09:00:00.25+09:00")
        << "the time is shown in the local zone";
  }
}

TEST_F(DecodeTest, EdgeTimesAndLengths) {
  const auto little = platform::ByteOrder::LittleEndian();
  const PasswordData empty = Decode(little, Notification(little, 0, u"", u"")).value();
  EXPECT_EQ(empty.Username, "");
  EXPECT_EQ(empty.Password, "");
  EXPECT_FALSE(empty.UpdatedAt.IsZero()) << "the epoch is not the zero time";
  EXPECT_EQ(empty.UpdatedAt.UTC().ToRFC3339().value(), "1970-01-01T00:00:00Z");

  EXPECT_EQ(Decode(little, Notification(little, -1, u"a", u"b"))
                .value()
                .UpdatedAt.UTC()
                .ToRFC3339()
                .value(),
            "1969-12-31T23:59:59.999Z");

  // An odd name length: the name's last byte is a lone byte, and the password starts right after.
  std::vector<std::byte> odd = Notification(little, 0, u"ab", u"xy");
  // Lowers the stated name length from 4 to 3, so the name covers offsets 13 to 15 and the
  // password is expected at 16.
  odd[9] = std::byte{3};
  odd.erase(odd.begin() + 16);  // drop the high byte of "b"
  const PasswordData uneven = Decode(little, odd).value();
  EXPECT_EQ(uneven.Username, "a\ufffd");
  EXPECT_EQ(uneven.Password, "xy");

  // A leading byte-order mark is kept as part of the name, not stripped.
  const PasswordData marked = Decode(little, Notification(little, 0, u"\ufeffbob", u"")).value();
  EXPECT_EQ(marked.Username, "\ufeffbob");
}

TEST_F(DecodeTest, RefusesShortAndInconsistentMessages) {
  const auto little = platform::ByteOrder::LittleEndian();
  const std::vector<std::byte> whole = Notification(little, 0, u"alice", u"secret");

  EXPECT_EQ(Decode(little, std::span(whole).first(12)).error().Text(),
            "message of 12 bytes is shorter than its 13-byte header");
  // The whole message has 13 + 10 + 12 = 35 bytes, so cutting one leaves the password a byte
  // short.
  EXPECT_EQ(Decode(little, std::span(whole).first(whole.size() - 1)).error().Text(),
            "message of 34 bytes is shorter than its stated lengths: 13 + 10 + 12 bytes");

  // Lengths that fit the message but end beyond 32767 bytes.
  std::vector<std::byte> large =
      Notification(little, 0, std::u16string(16'000, u'a'), std::u16string(400, u'b'));
  // The message really holds all of its 32813 bytes, so it is the upper limit that refuses it, not
  // a missing byte.
  EXPECT_EQ(Decode(little, large).error().Text(),
            "message lengths 13 + 32000 + 800 bytes exceed 32767 bytes");
  // 377 units take 754 bytes, and 13 + 32000 + 754 is exactly 32767.
  large = Notification(little, 0, std::u16string(16'000, u'a'), std::u16string(377, u'b'));
  EXPECT_TRUE(Decode(little, large).has_value()) << "ending at exactly 32767 bytes is allowed";
}

TEST_F(DecodeTest, AnyByteStringIsSafe) {
  // The fixed seed repeats the same sequence on each run, so a failing input can be reproduced.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 64);
  for (int i = 0; i < 20'000; ++i) {
    std::vector<std::byte> bytes(static_cast<std::size_t>(length(random)));
    for (std::byte& b : bytes) {
      b = static_cast<std::byte>(byte(random));
    }
    // Small lengths make some random headers consistent, so both outcomes are exercised.
    if (bytes.size() >= 13 && i % 2 == 0) {
      // Offsets 10 and 12 are the high length bytes in little-endian order. Clearing them leaves
      // lengths of at most 23, so 13 + 23 + 23 = 59 bytes can fit into a message of up to 64. Read
      // as big-endian, the same bytes give multiples of 256, which fit only when they are 0.
      bytes[10] = bytes[12] = std::byte{0};
      bytes[9] = static_cast<std::byte>(byte(random) % 24);
      bytes[11] = static_cast<std::byte>(byte(random) % 24);
    }
    for (const platform::ByteOrder order :
         {platform::ByteOrder::LittleEndian(), platform::ByteOrder::BigEndian()}) {
      // No particular result is expected for random bytes: Decode() must return, and a refusal
      // must carry an actual error.
      const platform::Result<PasswordData> data = Decode(order, bytes);
      if (!data) {
        EXPECT_TRUE(data.error());
      }
    }
  }
}

}  // namespace
}  // namespace korva::message
