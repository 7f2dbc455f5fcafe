/*
 * Verifies HS256 tokens and computes their signatures. Parse splits the token at its dots, checks
 * the header's method, recomputes the signature with SignHS256 over the text as received, and only
 * then decodes the claims and tests their time limits. DecodeObject and DecodeSegment turn a part
 * into a JSON object. The first step that fails ends the parse with its error.
 */
#include "server/api/middleware/token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/base64.h"

namespace korva::server::api::middleware {
namespace {

using platform::Error;

// Base64url without padding, as tokens carry their parts.
platform::Result<std::string> DecodeSegment(std::string_view segment) {
  std::string standard(segment);
  std::ranges::replace(standard, '-', '+');
  std::ranges::replace(standard, '_', '/');
  // Padding and line breaks are refused before decoding. So is a length with remainder 1: a single
  // leftover character holds 6 bits, less than a byte.
  if (standard.find_first_of("=\r\n") != std::string::npos || standard.size() % 4 == 1) {
    return platform::Fail(Error::New("illegal base64url data"));
  }
  // Pads to a multiple of 4: 6 characters get (4 - 2) % 4 = 2 signs, and 8 get (4 - 0) % 4 = 0,
  // where the outer remainder prevents 4.
  standard.append((4 - standard.size() % 4) % 4, '=');
  return platform::DecodeBase64(standard);
}

platform::Result<platform::json::Document> DecodeObject(std::string_view segment) {
  platform::Result<std::string> bytes = DecodeSegment(segment);
  if (!bytes) {
    return platform::Fail(bytes.error());
  }
  platform::Result<platform::json::Document> document = platform::json::Parse(*bytes);
  if (!document) {
    return platform::Fail(document.error());
  }
  if (!document->is_object()) {
    return platform::Fail(Error::New("not a JSON object"));
  }
  return document;
}

Error Malformed(const Error& cause) { return Error::Wrap("token is malformed", cause); }

// A numeric date claim, when present.
platform::Result<std::optional<double>> NumericDate(const platform::json::Document& claims,
                                                    std::string_view name) {
  // An absent claim gives an empty optional, so the caller skips its check; a present one that is
  // not a number, null included, is an error.
  const auto found = claims.find(name);
  if (found == claims.end()) {
    return std::optional<double>();
  }
  if (!found->is_number()) {
    return platform::Fail(Error::New(fmt::format("token has an invalid \"{}\" claim", name)));
  }
  return std::optional<double>(found->get<double>());
}

}  // namespace

TokenParser::TokenParser(std::vector<std::string> valid_methods)
    : valid_methods_(std::move(valid_methods)) {}

platform::Result<platform::json::Document> TokenParser::Parse(std::string_view token,
                                                              std::string_view key,
                                                              const platform::Time& now) const {
  const std::size_t first_dot = token.find('.');
  // For "a.b.c" the dots are at 1 and 3: the signed input is "a.b", the claims are 1 character
  // from 2, and the signature starts at 4. Without a first dot, second_dot is npos too, so one
  // test below covers both cases.
  const std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos ||
      token.find('.', second_dot + 1) != std::string_view::npos) {
    return platform::Fail(Malformed(Error::New("token contains an invalid number of segments")));
  }
  const std::string_view signing_input = token.substr(0, second_dot);

  platform::Result<platform::json::Document> header = DecodeObject(token.substr(0, first_dot));
  if (!header) {
    return platform::Fail(Malformed(header.error()));
  }
  const auto algorithm = header->find("alg");
  const std::string method =
      algorithm != header->end() && algorithm->is_string() ? algorithm->get<std::string>() : "";
  // Only HS256 can be verified here, whatever else a parser were told to accept.
  if (std::ranges::find(valid_methods_, method) == valid_methods_.end() ||
      method != kSigningMethodHS256) {
    return platform::Fail(Error::New(fmt::format("signing method {} is invalid", method)));
  }

  platform::Result<std::string> signature = DecodeSegment(token.substr(second_dot + 1));
  if (!signature) {
    return platform::Fail(Malformed(signature.error()));
  }
  const std::string expected = SignHS256(signing_input, key);
  // Lengths are compared first because CRYPTO_memcmp reads expected.size() bytes from both sides;
  // its running time does not depend on where they differ.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return platform::Fail(Error::New("token signature is invalid"));
  }

  platform::Result<platform::json::Document> claims =
      DecodeObject(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!claims) {
    return platform::Fail(Malformed(claims.error()));
  }
  const double seconds = static_cast<double>(now.Unix()) + now.Nanosecond() / 1e9;
  platform::Result<std::optional<double>> expires = NumericDate(*claims, "exp");
  if (!expires) {
    return platform::Fail(expires.error());
  }
  // The first unwrapping gives the optional, the second its number, so a claim of 0 still counts
  // as present. A token holds from "nbf" inclusive to "exp" exclusive: with "exp" 100, 99.5 passes
  // and 100 is expired.
  if (*expires && seconds >= **expires) {
    return platform::Fail(Error::New("token is expired"));
  }
  platform::Result<std::optional<double>> not_before = NumericDate(*claims, "nbf");
  if (!not_before) {
    return platform::Fail(not_before.error());
  }
  if (*not_before && seconds < **not_before) {
    return platform::Fail(Error::New("token is not valid yet"));
  }
  return claims;
}

const TokenParser& DefaultTokenParser() {
  static const TokenParser kParser({std::string(kSigningMethodHS256)});
  return kParser;
}

std::string SignHS256(std::string_view signing_input, std::string_view key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(),
       digest.data(), &length);
  // The string is built from the length HMAC reported, so zero bytes inside the signature are kept
  // and the unused rest of the buffer is left out.
  return {reinterpret_cast<const char*>(digest.data()), length};
}

}  // namespace korva::server::api::middleware
