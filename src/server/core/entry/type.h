// Type: the kind of a directory entry, "user", "group", "ou" or "credentials", compared exactly.
//
// Any text can be held and is written to JSON as it is; reading from JSON accepts only the four
// kinds. A plain value; any thread.
#pragma once

#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::entry {

class Type {
 public:
  Type() = default;
  explicit Type(std::string text) : text_(std::move(text)) {}

  static Type User() { return Type("user"); }
  static Type Group() { return Type("group"); }
  static Type OU() { return Type("ou"); }
  static Type Credentials() { return Type("credentials"); }

  const std::string& String() const { return text_; }

  // A JSON string, without any test.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  // A JSON string holding one of the four kinds. A null leaves the kind as it was, and that
  // kind is then tested like a text read. A refused value leaves the kind as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const Type&, const Type&) = default;

 private:
  std::string text_;
};

}  // namespace korva::server::core::entry
