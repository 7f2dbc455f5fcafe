/*
 * Parses the text as a URL reference, once to accept or refuse it and afresh at each ToValue call.
 */
#include "server/core/setting/system/url.h"

#include <utility>

#include "platform/log/logger.h"

namespace korva::server::core::setting::system {

std::optional<platform::url::Reference> URL::ToValue() const {
  platform::Result<platform::url::Reference> parsed = platform::url::ParseReference(String());
  if (!parsed) {
    // The line is logged again at each call on a bad text.
    platform::log::Error("failed to parse as url", platform::log::Err(parsed.error()));
    return std::nullopt;
  }
  return *std::move(parsed);
}

platform::Error URL::Check(std::string_view text) {
  // The parser's own reason is dropped for a fixed message.
  if (!platform::url::ParseReference(text)) {
    return platform::Error::New("not a valid url");
  }
  return {};
}

}  // namespace korva::server::core::setting::system
