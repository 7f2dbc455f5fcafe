// The server's bearer tokens: the "Bearer " prefix of the Authorization value and the parser of
// the JSON Web Tokens behind it, which accepts only tokens signed with HMAC SHA-256 ("HS256").
//
// A token is three Base64url parts, header, claims and signature, joined by "."; the parser
// takes it when the header names an accepted method, the signature is that method's over the
// first two parts under the key, and its "exp" and "nbf" claims, where present, hold at the
// given time.
//
// The default parser is made once, on first use (at start-up, see server/startup.h); parsing
// is stateless and any thread may call it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/time.h"

namespace korva::server::api::middleware {

inline constexpr std::string_view kBearerPrefix = "Bearer ";
inline constexpr std::size_t kBearerPrefixLength = kBearerPrefix.size();

// The one signing method of the server's tokens.
inline constexpr std::string_view kSigningMethodHS256 = "HS256";

class TokenParser {
 public:
  explicit TokenParser(std::vector<std::string> valid_methods);

  // The claims of `token`, or why it is refused.
  platform::Result<platform::json::Document> Parse(std::string_view token, std::string_view key,
                                                   const platform::Time& now) const;

 private:
  std::vector<std::string> valid_methods_;
};

// The parser that accepts HS256 alone.
const TokenParser& DefaultTokenParser();

// The signature of `signing_input` under `key` with HS256, as the raw 32 bytes.
std::string SignHS256(std::string_view signing_input, std::string_view key);

}  // namespace korva::server::api::middleware
