// CheckedText: the common part of the settings' text types that check their format when they
// are read from JSON (`URL`, `XML`).
//
// The text is kept exactly as read; the empty text means no value and is not checked. Reading
// takes a JSON string (a null reads as the empty text); anything else fails with "should be a
// string", a text that `Derived::Check` refuses fails with its error, and a failed read leaves
// the value as it was. Written to JSON as the text; logged as the text.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/core/generic/json_text.h"

namespace korva::server::core::setting::system {

template <typename Derived>
class CheckedText {
 public:
  CheckedText() = default;
  // Taken as given, without a check.
  explicit CheckedText(std::string text) : text_(std::move(text)) {}

  const std::string& String() const { return text_; }
  platform::log::Value LogValue() const { return platform::log::Value::String(text_); }
  bool IsEmpty() const { return text_.empty(); }

  platform::Error WriteJSON(platform::json::Writer& out) const {
    out.String(text_);
    return {};
  }
  platform::Error ReadJSON(const platform::json::Document& document) {
    platform::Result<std::string> text = generic::ReadText(document);
    if (!text) {
      return text.error();
    }
    if (!text->empty()) {
      if (platform::Error error = Derived::Check(*text)) {
        return error;
      }
    }
    text_ = *std::move(text);
    return {};
  }
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const CheckedText&, const CheckedText&) = default;

 private:
  std::string text_;
};

}  // namespace korva::server::core::setting::system
