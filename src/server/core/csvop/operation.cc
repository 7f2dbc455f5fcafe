/*
 * Reading validates the text but writing emits whatever is held, so an operation constructed
 * unchecked can be written and then refused when read back.
 */
#include "server/core/csvop/operation.h"

#include <utility>

#include <fmt/format.h>

namespace korva::server::core::csvop {

bool Operation::ValidRequest() const {
  return text_ == kAdd || text_ == kDelete || text_ == kPasswordUpdate ||
         text_ == kAttributesUpdate;
}

platform::Error Operation::WriteJSON(platform::json::Writer& out) const {
  out.String(text_);
  return {};
}

platform::Error Operation::ReadJSON(const platform::json::Document& document) {
  std::string text;
  if (!document.is_null()) {
    if (!document.is_string()) {
      return platform::Error::New("operation should be a string");
    }
    text = document.get<std::string>();
  }
  // Stored before the check so that a refusal leaves the text readable. A null arrives here as ""
  // and is refused as well.
  text_ = std::move(text);
  if (!ValidRequest()) {
    return platform::Error::New(fmt::format("unsupported operation: {}", text_));
  }
  return {};
}

}  // namespace korva::server::core::csvop
