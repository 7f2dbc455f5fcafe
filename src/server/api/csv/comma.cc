/*
 * Shares one compiled pattern; initialization of the function-local static is thread-safe.
 */
#include "server/api/csv/comma.h"

namespace korva::server::api::csv {

const re2::RE2& CommaPlaceholder() {
  static const re2::RE2 kPattern(R"((?i)\%\{comma\})");
  return kPattern;
}

}  // namespace korva::server::api::csv
