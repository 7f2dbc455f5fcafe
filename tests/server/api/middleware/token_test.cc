/*
 * Builds HS256 tokens from chosen headers and claims, then checks which ones
 * DefaultTokenParser().Parse accepts and with what text it refuses the others. Segment encodes,
 * Token joins and signs, and Parse gets the key and a fixed time. Signing goes through SignHS256,
 * so the parser is compared with the project's own signer.
 */
#include "server/api/middleware/token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/base64.h"

namespace korva::server::api::middleware {
namespace {

constexpr std::string_view kKey = "signing-key-of-the-test";

// Turns standard base64 into the URL form that JWTs use: '+' and '/' are swapped and the '='
// padding is cut. One byte encodes to two characters and "==", of which the two characters remain.
std::string Segment(std::string_view bytes) {
  std::string text = platform::EncodeBase64(bytes);
  std::ranges::replace(text, '+', '-');
  std::ranges::replace(text, '/', '_');
  text.erase(text.find_last_not_of('=') + 1);
  return text;
}

std::string Token(std::string_view header, std::string_view claims, std::string_view key = kKey) {
  const std::string signing_input = Segment(header) + "." + Segment(claims);
  return signing_input + "." + Segment(SignHS256(signing_input, key));
}

const platform::Time kNow = platform::Time::FromUnix(1'766'361'600);

TEST(TokenTest, BearerPrefixAndMethod) {
  EXPECT_EQ(kBearerPrefixLength, 7U);
  EXPECT_EQ(kSigningMethodHS256, "HS256");
}

TEST(TokenTest, AcceptsHS256TokensInForce) {
  // Both limits sit at their edge: exp is one second after kNow and nbf equals it. An exp equal to
  // kNow is refused in the next test.
  const std::string token = Token(R"({"alg":"HS256","typ":"JWT"})",
                                  R"({"sub":"admin","exp":1766361601,"nbf":1766361600})");
  const platform::Result<platform::json::Document> claims =
      DefaultTokenParser().Parse(token, kKey, kNow);
  ASSERT_TRUE(claims.has_value()) << claims.error().Text();
  EXPECT_EQ((*claims)["sub"], "admin");
}

TEST(TokenTest, RefusesEveryOtherToken) {
  const std::string good = Token(R"({"alg":"HS256"})", R"({"sub":"admin"})");
  std::string tampered = good;
  // Flips the lowest bit of the second claims character, 'y' to 'x', which is still base64, so it
  // is the signature that fails.
  tampered[tampered.find('.') + 2] ^= 1;
  const std::pair<std::string, std::string_view> cases[] = {
      {Token(R"({"alg":"none"})", R"({})"), "signing method none is invalid"},
      {Token(R"({"alg":"RS256"})", R"({})"), "signing method RS256 is invalid"},
      {Token(R"({"typ":"JWT"})", R"({})"), "signing method  is invalid"},
      {Token(R"({"alg":"HS256"})", R"({})", "another key"), "token signature is invalid"},
      {tampered, "token signature is invalid"},
      {Token(R"({"alg":"HS256"})", R"({"exp":1766361600})"), "token is expired"},
      {Token(R"({"alg":"HS256"})", R"({"nbf":1766361601})"), "token is not valid yet"},
      {Token(R"({"alg":"HS256"})", R"({"exp":"tomorrow"})"), "token has an invalid \"exp\" claim"},
      {"a.b", "token is malformed: token contains an invalid number of segments"},
      {good + ".x", "token is malformed: token contains an invalid number of segments"},
      {"!!!." + good.substr(good.find('.') + 1),
       "token is malformed: illegal base64 data at input byte 0"},
  };
  for (const auto& [token, message] : cases) {
    const platform::Result<platform::json::Document> claims =
        DefaultTokenParser().Parse(token, kKey, kNow);
    ASSERT_FALSE(claims.has_value()) << token;
    EXPECT_EQ(claims.error().Text(), message) << token;
  }
}

}  // namespace
}  // namespace korva::server::api::middleware
