#include "server/core/ppolicy/password.h"

#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/utf8.h"

namespace korva::server::core::ppolicy {
namespace {

// An index uniform in [0, size): a 64-bit draw is kept only below the largest multiple of
// `size`, so that every index stands for the same number of draws (no modulo bias).
platform::Result<std::size_t> UniformIndex(std::size_t size, const RandomSource& random) {
  constexpr std::uint64_t kRange = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t bound = size;
  // The count of draws at the top of the range that would favour the lowest indexes.
  const std::uint64_t excess = (kRange % bound + 1) % bound;
  const std::uint64_t limit = kRange - excess;
  while (true) {
    std::array<unsigned char, sizeof(std::uint64_t)> bytes{};
    if (platform::Error error = random(bytes)) {
      return platform::Fail(std::move(error));
    }
    std::uint64_t draw = 0;
    std::memcpy(&draw, bytes.data(), bytes.size());
    if (draw <= limit) {
      return static_cast<std::size_t>(draw % bound);
    }
  }
}

// The characters of a UTF-8 text; a byte that is not part of a well-formed sequence stands
// alone.
std::vector<std::string_view> CharactersOf(std::string_view text) {
  std::vector<std::string_view> characters;
  while (!text.empty()) {
    const std::size_t size = platform::utf8::DecodeRune(text).size;
    characters.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return characters;
}

}  // namespace

platform::Error SecureRandomBytes(std::span<unsigned char> buffer) {
  if (buffer.size() > static_cast<std::size_t>(INT_MAX)) {
    return platform::Error::New("random buffer is too large");
  }
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    return platform::Error::New(fmt::format("secure random source failed: {}", reason.data()));
  }
  return {};
}

platform::Result<std::string> GeneratePassword(std::string_view charset, std::int64_t length) {
  return GeneratePassword(charset, length, SecureRandomBytes);
}

platform::Result<std::string> GeneratePassword(std::string_view charset, std::int64_t length,
                                               const RandomSource& random) {
  if (charset.empty()) {
    return platform::Fail(platform::Error::New("available characters cannot be empty"));
  }
  const std::vector<std::string_view> characters = CharactersOf(charset);
  std::string password;
  for (std::int64_t i = 0; i < length; ++i) {
    platform::Result<std::size_t> index = UniformIndex(characters.size(), random);
    if (!index) {
      return platform::Fail(
          platform::Error::Wrap("failed to generate random index", index.error()));
    }
    password.append(characters[*index]);
  }
  return password;
}

platform::Result<std::string> Password::buildCharset() const {
  std::string charset;
  std::string_view rest = kDefaultCharset;
  while (!rest.empty()) {
    bool removed = false;
    for (const std::string& prohibited : ProhibitedString) {
      if (!prohibited.empty() && rest.starts_with(prohibited)) {
        rest.remove_prefix(prohibited.size());
        removed = true;
        break;
      }
    }
    if (!removed) {
      charset.push_back(rest.front());
      rest.remove_prefix(1);
    }
  }
  if (charset.size() < kMinCharsetSize) {
    return platform::Fail(
        platform::Error::New(fmt::format("target charset must be at least {}", kMinCharsetSize)));
  }
  return charset;
}

platform::Result<std::string> Password::Generate() const {
  if (Length <= 0) {
    return platform::Fail(platform::Error::New("password length must be greater than 0"));
  }
  while (true) {
    platform::Result<std::string> charset = buildCharset();
    if (!charset) {
      return platform::Fail(platform::Error::Wrap("failed to get charset", charset.error()));
    }
    platform::Result<std::string> password = GeneratePassword(*charset, Length);
    // Some consumers read a leading "{" as the start of a scheme tag such as "{SSHA}".
    if (!password || !password->starts_with('{')) {
      return password;
    }
  }
}

}  // namespace korva::server::core::ppolicy
