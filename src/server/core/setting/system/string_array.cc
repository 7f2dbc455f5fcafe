/*
 * Keeps JSON values and shows only the strings among them. Reading admits nothing but strings, so
 * other kinds can enter only through the constructor that takes ready values.
 */
#include "server/core/setting/system/string_array.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace korva::server::core::setting::system {

StringArray::StringArray(std::initializer_list<std::string> texts)
    : values_(texts.begin(), texts.end()) {}

// Texts are joined unquoted, so the single text "a,b" prints the same as the two texts "a" and
// "b".
std::string StringArray::String() const { return fmt::format("[{}]", fmt::join(ToValue(), ",")); }

std::vector<std::string> StringArray::ToValue() const {
  std::vector<std::string> texts;
  for (const platform::json::Document& value : values_) {
    if (value.is_string()) {
      texts.push_back(value.get<std::string>());
    }
  }
  return texts;
}

platform::Error StringArray::WriteJSON(platform::json::Writer& out) const {
  out.BeginArray();
  // The values "a", 1, "b" are written as ["a","b"], so a list holding other kinds does not
  // compare equal after a round trip.
  for (const platform::json::Document& value : values_) {
    if (value.is_string()) {
      out.String(value.get_ref<const std::string&>());
    }
  }
  out.EndArray();
  return {};
}

platform::Error StringArray::ReadJSON(const platform::json::Document& document) {
  if (document.is_null()) {
    values_.clear();
    return {};
  }
  // The array test is needed because iterating an object visits its values, and an object of
  // strings would pass the element test. Everything is checked before the assignment, so a refusal
  // changes nothing.
  if (!document.is_array() ||
      !std::all_of(document.begin(), document.end(),
                   [](const platform::json::Document& value) { return value.is_string(); })) {
    return platform::Error::New("should be an array of string");
  }
  values_.assign(document.begin(), document.end());
  return {};
}

}  // namespace korva::server::core::setting::system
