/*
 * Hands callers a reference to one function-local static, whose initialisation is thread-safe.
 */
#include "server/api/handler/placeholder.h"

namespace korva::server::api::handler {

const re2::RE2& PlaceholderPattern() {
  static const re2::RE2 kPattern(R"(\%\{.*?\})");
  return kPattern;
}

}  // namespace korva::server::api::handler
