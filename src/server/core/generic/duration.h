// Duration: a length of time kept as the text it was given in ("90s", "1h30m"), never as a
// number, so that settings are written back exactly as an administrator wrote them.
//
// The empty text stands for no value. Reading from JSON takes only a JSON string in the
// duration syntax (platform/duration.h) and keeps its text unchanged ("60s" stays "60s");
// a record may also be filled directly with any text, which `ToValue` then reads as zero.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <utility>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"

namespace korva::server::core::generic {

class Duration {
 public:
  Duration() = default;
  // Taken as given, without a check.
  explicit Duration(std::string text) : text_(std::move(text)) {}

  const std::string& String() const { return text_; }
  platform::log::Value LogValue() const { return platform::log::Value::String(text_); }
  bool IsEmpty() const { return text_.empty(); }

  // The length of time; zero for the empty text, and zero with an Error line through the
  // default logger for a text that does not parse.
  platform::Duration ToValue() const;

  // The text as a JSON string, "" included.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  // Fails with "should be a string" or "not a valid duration string" and then leaves the
  // value as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null reads as the empty text, which is not a valid duration.
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const Duration&, const Duration&) = default;

 private:
  std::string text_;
};

}  // namespace korva::server::core::generic
