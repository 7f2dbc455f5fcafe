/*
 * Checks AES-256 in counter mode against published vectors and pins down the text format, which is
 * the base64 of the IV followed by the cipher text. EncryptWithIV() takes the IV from the caller,
 * which makes its output predictable enough to compare. Encrypt() makes a new IV per call, so its
 * output is checked by round trip through Decrypt(), which reads the IV back from the front of the
 * text.
 */
#include "encoding/cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/base64.h"

namespace korva::encoding {
namespace {

// Turns each pair of digits into one byte, so "6bc1" gives 0x6B 0xC1. A last digit without a
// partner is dropped, and std::stoi throws if a pair does not start with a hex digit.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// NIST SP 800-38A, F.5.5 (CTR-AES256.Encrypt) and F.5.6 (CTR-AES256.Decrypt).
struct NISTVector {
  std::string key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  std::string counter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  std::string plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172a"
      "ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  std::string cipher = FromHex(
      "601ec313775789a5b7a7f504bbf3d228"
      "f443e3ca4d62b59aca84e990cacaf5c5"
      "2b0930daa23de94ce87017ba2d84988d"
      "dfc9c58db67aada613c2dd08457941a6");
};

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(CipherTest, EnciphersTheNISTVectorAfterItsIV) {
  const NISTVector nist;
  std::array<unsigned char, kCipherIVSize> iv{};
  // The vector's initial counter block serves as the IV; copy() writes at most iv.size() bytes.
  nist.counter.copy(reinterpret_cast<char*>(iv.data()), iv.size());
  const std::string text = detail::EncryptWithIV(nist.key, iv, nist.plain).value();
  EXPECT_EQ(platform::DecodeBase64(text).value(), nist.counter + nist.cipher);
  // Any prefix enciphers to the same prefix: the cipher text is exactly as long as the plain.
  EXPECT_EQ(
      platform::DecodeBase64(detail::EncryptWithIV(nist.key, iv, nist.plain.substr(0, 20)).value()).value(),
      nist.counter + nist.cipher.substr(0, 20));
}

TEST(CipherTest, DeciphersTheNISTVector) {
  const NISTVector nist;
  EXPECT_EQ(Decrypt(nist.key, platform::EncodeBase64(nist.counter + nist.cipher)).value(), nist.plain);
}

TEST(CipherTest, RoundTripsWithAFreshIVEachTime) {
  const std::string plain = R"({"username":"jdoe","password":"p@ss","updatedAt":"2026-08-05"})";
  const std::string first = Encrypt(kKey, plain).value();
  const std::string second = Encrypt(kKey, plain).value();
  // In counter mode two texts under the same key and IV share one key stream, and XORing them
  // cancels it out, leaving the XOR of the plain texts. That is why the IVs must differ.
  EXPECT_NE(platform::DecodeBase64(first)->substr(0, kCipherIVSize),
            platform::DecodeBase64(second)->substr(0, kCipherIVSize));
  EXPECT_EQ(platform::DecodeBase64(first)->size(), kCipherIVSize + plain.size());
  EXPECT_EQ(Decrypt(kKey, first).value(), plain);
  EXPECT_EQ(Decrypt(kKey, second).value(), plain);
  EXPECT_EQ(Decrypt(kKey, Encrypt(kKey, "").value()).value(), "");
}

// The format carries nothing to check a key against, so a caller can notice a wrong key only from
// the plain text it gets.
TEST(CipherTest, AnotherKeyDeciphersIntoOtherBytesWithoutError) {
  const std::string text = Encrypt(kKey, "{\"username\":\"jdoe\"}").value();
  const auto plain = Decrypt("fedcba9876543210fedcba9876543210", text);
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE(*plain, "{\"username\":\"jdoe\"}");
}

TEST(CipherTest, RefusesBadKeysAndTexts) {
  const std::string fifteen = platform::EncodeBase64(std::string(15, 'x'));
  const std::string sixteen = platform::EncodeBase64(std::string(16, 'x'));
  EXPECT_EQ(Decrypt(kKey, fifteen).error().Text(), "ciphertext is too short: 15");
  // Sixteen bytes are just the IV with no cipher text after it, which is the shortest text
  // accepted.
  EXPECT_EQ(Decrypt(kKey, sixteen).value(), "");
  EXPECT_EQ(Decrypt(kKey, "").error().Text(), "ciphertext is too short: 0");
  // The offset counts from 0: "not" consists of valid base64 characters, and the space after it is
  // the first illegal one.
  EXPECT_EQ(Decrypt(kKey, "not base64!").error().Text(),
            "failed to decode base64: illegal base64 data at input byte 3");

  const std::string_view short_key = kKey.substr(0, 31);
  // `sixteen` is an acceptable text, so the key is the only thing wrong in the Decrypt() call.
  for (const auto& error : {Encrypt(short_key, "x").error(), Decrypt(short_key, sixteen).error()}) {
    EXPECT_EQ(error.Text(), "failed to create chiper: invalid key size 31: AES-256 takes 32 bytes");
  }
}

}  // namespace
}  // namespace korva::encoding
