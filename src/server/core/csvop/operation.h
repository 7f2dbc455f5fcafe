// Operation: what a CSV batch does with each of its lines: "add", "delete", "passwordUpdate"
// or "attributesUpdate" (compared exactly, case included).
//
// Reading from JSON refuses any other text; a refused operation holds the refused text, so
// that the caller can name it, and `ValidRequest` stays false for it.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::csvop {

inline constexpr std::string_view kAdd = "add";
inline constexpr std::string_view kDelete = "delete";
inline constexpr std::string_view kPasswordUpdate = "passwordUpdate";
inline constexpr std::string_view kAttributesUpdate = "attributesUpdate";

class Operation {
 public:
  Operation() = default;
  // Taken as given, without a check.
  explicit Operation(std::string_view text) : text_(text) {}

  const std::string& String() const { return text_; }

  // Whether the text is one of the four operations.
  bool ValidRequest() const;

  platform::Error WriteJSON(platform::json::Writer& out) const;
  // Fails with "operation should be a string" (leaving the value as it was) or with
  // "unsupported operation: ..." (holding the refused text).
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null reads as the empty text, which is no operation.
  static constexpr bool kJsonReadsNull = true;
  bool IsEmpty() const { return text_.empty(); }

  friend bool operator==(const Operation&, const Operation&) = default;

 private:
  std::string text_;
};

}  // namespace korva::server::core::csvop
