/*
 * Fills a requester from the value that a request context stores under the user name key, cleaning
 * the text through MakeRequester.
 */
#include "server/api/handler/requester.h"

#include <any>

#include "platform/log/logger.h"
#include "server/api/handler/request_context.h"
#include "server/lib/text/unicode.h"

namespace korva::server::api::handler {

void Requester::Set(const RequestContext& context) {
  const std::any* value = context.Get(kUserNameKey);
  if (value == nullptr || !value->has_value()) {
    return;
  }
  // Only an exact std::string passes; the pointer form of any_cast gives null for another type
  // instead of throwing.
  if (const auto* name = std::any_cast<std::string>(value)) {
    *this = MakeRequester(*name);
    return;
  }
  platform::log::Error("failed to set user name");
}

Requester MakeRequester(std::string_view text) {
  Requester requester;
  requester.text_ = lib::text::MakeCleanString(text);
  return requester;
}

}  // namespace korva::server::api::handler
