/*
 * Enciphers and deciphers texts with AES-256-CTR through OpenSSL's EVP interface. `Encrypt` draws
 * a fresh IV and hands it to `detail::EncryptWithIV`, which runs `ApplyCTR` and puts the IV in
 * front of the result before the Base64 step. `Decrypt` undoes the Base64, splits the IV off again
 * and runs the same `ApplyCTR`. Each of the three checks the key's length first, because
 * `ApplyCTR` passes OpenSSL a bare pointer from which it reads 32 bytes.
 */
#include "encoding/cipher.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/base64.h"

namespace korva::encoding {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The reason of OpenSSL's latest failure on this thread, or `fallback` when it left none.
platform::Error OpenSSLError(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  // Empties the rest of this thread's error queue, so that leftovers of this failure are not
  // reported as the reason of a later one.
  ERR_clear_error();
  if (code == 0) {
    return platform::Error::New(std::string(fallback));
  }
  std::array<char, 256> reason{};
  ERR_error_string_n(code, reason.data(), reason.size());
  return platform::Error::New(reason.data());
}

platform::Error CheckKey(std::string_view key) {
  if (key.size() != kCipherKeySize) {
    return platform::Error::New(
        fmt::format("invalid key size {}: AES-256 takes {} bytes", key.size(), kCipherKeySize));
  }
  return {};
}

// Counter mode is its own inverse: this both enciphers and deciphers.
platform::Result<std::string> ApplyCTR(std::string_view key, const unsigned char* iv,
                                       std::string_view input) {
  // The smart pointer frees the context on every return path below, the failing ones included.
  const CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) {
    return platform::Fail(OpenSSLError("cannot allocate a cipher context"));
  }
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), iv) != 1) {
    return platform::Fail(OpenSSLError("cannot set up AES-256-CTR"));
  }
  std::string output(input.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  // EVP takes lengths as int: feed long inputs in pieces.
  std::size_t done = 0;
  while (done < input.size()) {
    // The minimum is taken in `size_t`, before the cast, so the piece fits an int. An input of 3
    // GiB (3221225472 bytes) goes in three pieces of 1073741823 bytes and a last one of 3. The
    // context carries the counter from piece to piece, so the result is the same as for one long
    // call.
    const int piece = static_cast<int>(std::min<std::size_t>(input.size() - done, INT_MAX / 2));
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), out + done, &written, in + done, piece) != 1) {
      return platform::Fail(OpenSSLError("cannot apply AES-256-CTR"));
    }
    // Counter mode writes as many bytes as it reads and adds no padding, so one offset serves both
    // buffers and no closing call has to flush a last block.
    done += static_cast<std::size_t>(written);
  }
  return output;
}

}  // namespace

namespace detail {

platform::Result<std::string> EncryptWithIV(std::string_view key,
                                            std::span<const unsigned char, kCipherIVSize> iv,
                                            std::string_view plain) {
  if (platform::Error error = CheckKey(key)) {
    return platform::Fail(platform::Error::Wrap("failed to create chiper", error));
  }
  platform::Result<std::string> enciphered = ApplyCTR(key, iv.data(), plain);
  if (!enciphered) {
    return platform::Fail(enciphered.error());
  }
  // `Decrypt` finds the IV by its place at the front. A plain text of 5 bytes makes a buffer of 21
  // bytes, which is 28 characters of Base64.
  std::string buffer(reinterpret_cast<const char*>(iv.data()), iv.size());
  buffer += *enciphered;
  return platform::EncodeBase64(buffer);
}

}  // namespace detail

platform::Result<std::string> Encrypt(std::string_view key, std::string_view plain) {
  if (platform::Error error = CheckKey(key)) {
    return platform::Fail(platform::Error::Wrap("failed to create chiper", error));
  }
  std::array<unsigned char, kCipherIVSize> iv{};
  // Going on after a failure would leave the IV all zeros, and so the same for each text under the
  // key.
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) {
    return platform::Fail(platform::Error::Wrap("failed to read for iv",
                                                OpenSSLError("the secure random source failed")));
  }
  return detail::EncryptWithIV(key, iv, plain);
}

platform::Result<std::string> Decrypt(std::string_view key, std::string_view text) {
  if (platform::Error error = CheckKey(key)) {
    return platform::Fail(platform::Error::Wrap("failed to create chiper", error));
  }
  platform::Result<std::string> decoded = platform::DecodeBase64(text);
  if (!decoded) {
    return platform::Fail(platform::Error::Wrap("failed to decode base64", decoded.error()));
  }
  // Guards both the read of the IV and the `substr` below, which throws when it starts past the
  // end. Exactly 16 bytes pass and give an empty plain text.
  if (decoded->size() < kCipherIVSize) {
    return platform::Fail(
        platform::Error::New(fmt::format("ciphertext is too short: {}", decoded->size())));
  }
  const auto* iv = reinterpret_cast<const unsigned char*>(decoded->data());
  return ApplyCTR(key, iv, std::string_view(*decoded).substr(kCipherIVSize));
}

}  // namespace korva::encoding
