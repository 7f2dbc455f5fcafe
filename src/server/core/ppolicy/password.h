// Password: the password generator of a policy, and GeneratePassword, the uniform draw behind
// it.
//
// A generator draws `Length` characters from the 87 characters of `kDefaultCharset` less
// every occurrence of its prohibited texts, each character independently and uniformly with
// the cryptographically secure random source (OpenSSL's), and never hands out a password that
// begins with "{". The generated password is not checked against the policy's rules.
//
// Plain values without state: any thread may generate at once.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::ppolicy {

// The characters a generator draws from, in this order, before prohibited texts are removed.
inline constexpr std::string_view kDefaultCharset =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()_+-=[]{}|;:.<>?";

// The fewest characters a generator may draw from.
inline constexpr std::size_t kMinCharsetSize = 8;

// Fills the whole buffer with random bytes, or fails.
using RandomSource = std::function<platform::Error(std::span<unsigned char>)>;

// OpenSSL's cryptographically secure source (RAND_bytes).
platform::Error SecureRandomBytes(std::span<unsigned char> buffer);

struct Password {
  std::int64_t Length = 0;
  std::vector<std::string> ProhibitedString;

  // A password of `Length` characters that does not begin with "{". Fails when `Length` is 0
  // or less, when too few characters remain to draw from, or when the random source fails.
  platform::Result<std::string> Generate() const;

  // The characters to draw from: `kDefaultCharset` scanned from its start, where at each
  // position the first non-empty prohibited text (in list order) that begins there is removed;
  // fails when fewer than `kMinCharsetSize` remain.
  platform::Result<std::string> buildCharset() const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("length", &Password::Length),
                      json::Member("prohibitedString", &Password::ProhibitedString)};
  }
};

// `length` characters drawn independently and uniformly from the characters of `charset` (a
// UTF-8 text; repeats allowed) with the secure source, or with `random` in its place. Fails on
// an empty set.
platform::Result<std::string> GeneratePassword(std::string_view charset, std::int64_t length);
platform::Result<std::string> GeneratePassword(std::string_view charset, std::int64_t length,
                                               const RandomSource& random);

}  // namespace korva::server::core::ppolicy
