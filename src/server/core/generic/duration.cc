/*
 * Moves between the kept text of a duration and its parsed length: reading JSON parses merely to
 * test the text and drops the result, so `ToValue` parses afresh on each call.
 */
#include "server/core/generic/duration.h"

#include "platform/log/logger.h"
#include "server/core/generic/json_text.h"

namespace korva::server::core::generic {

platform::Duration Duration::ToValue() const {
  // Without this early return, the empty text would reach the parser and log an error.
  if (text_.empty()) {
    return {};
  }
  platform::Result<platform::Duration> parsed = platform::ParseDuration(text_);
  if (!parsed) {
    platform::log::Error("failed to parse as duration", platform::log::Err(parsed.error()));
    return {};
  }
  return *parsed;
}

platform::Error Duration::WriteJSON(platform::json::Writer& out) const {
  out.String(text_);
  return {};
}

platform::Error Duration::ReadJSON(const platform::json::Document& document) {
  platform::Result<std::string> text = ReadText(document);
  if (!text) {
    return text.error();
  }
  if (!platform::ParseDuration(*text)) {
    return platform::Error::New("not a valid duration string");
  }
  text_ = *std::move(text);
  return {};
}

}  // namespace korva::server::core::generic
