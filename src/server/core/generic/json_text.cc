/*
 * Yields the text of a JSON string or null; null is tested first because the string test would
 * refuse it.
 */
#include "server/core/generic/json_text.h"

namespace korva::server::core::generic {

platform::Result<std::string> ReadText(const platform::json::Document& document) {
  if (document.is_null()) {
    return std::string();
  }
  if (!document.is_string()) {
    return platform::Fail(platform::Error::New("should be a string"));
  }
  return document.get<std::string>();
}

}  // namespace korva::server::core::generic
