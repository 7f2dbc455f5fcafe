// The cipher of the agent's recovery files: AES-256 in counter mode (NIST SP 800-38A) with a
// random 16-byte IV as the first counter block, in the text form
//
//   Base64( IV (16 bytes) || AES-256-CTR(key, IV, plain) )
//
// There is no integrity tag: a text enciphered under another key deciphers without error into
// meaningless bytes, which the reader of the plain text refuses. No error text ever shows the
// key or the plain text.
//
// Byte strings are held in std::string. Pure functions apart from the secure random source;
// any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::encoding {

inline constexpr std::size_t kCipherKeySize = 32;
inline constexpr std::size_t kCipherIVSize = 16;

// `plain` enciphered under `key` (32 bytes) with a fresh random IV, as Base64 text.
platform::Result<std::string> Encrypt(std::string_view key, std::string_view plain);

// The plain bytes of a text that `Encrypt` made under `key`; empty when the text holds the IV
// alone.
platform::Result<std::string> Decrypt(std::string_view key, std::string_view text);

namespace detail {
// `Encrypt` with the IV given, for known-answer checks. An IV must never be used twice under
// one key; everything else calls `Encrypt`.
platform::Result<std::string> EncryptWithIV(std::string_view key,
                                            std::span<const unsigned char, kCipherIVSize> iv,
                                            std::string_view plain);
}  // namespace detail

}  // namespace korva::encoding
