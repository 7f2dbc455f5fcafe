// StringArray: a settings list of texts (trusted address ranges, scopes, attribute names,
// directory hosts).
//
// It holds values of any JSON kind, of which only the texts count: every operation that reads
// it passes the others over. Reading from JSON takes an array of strings only, anything else
// failing with "should be an array of string" and leaving the list as it was; a null reads as
// the empty list. Written to JSON as an array of its texts (never null); printed and logged as
// "[a,b]".
//
// A plain value; any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"

namespace korva::server::core::setting::system {

class StringArray {
 public:
  StringArray() = default;
  StringArray(std::initializer_list<std::string> texts);
  // Values of any kind, taken as given.
  explicit StringArray(std::vector<platform::json::Document> values) : values_(std::move(values)) {}

  // "[", the texts joined with ",", "]".
  std::string String() const;
  platform::log::Value LogValue() const { return platform::log::Value::String(String()); }
  // The texts, in order.
  std::vector<std::string> ToValue() const;

  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const StringArray&, const StringArray&) = default;

 private:
  std::vector<platform::json::Document> values_;
};

}  // namespace korva::server::core::setting::system
