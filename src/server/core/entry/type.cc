/*
 * Writes a kind to JSON unchecked and accepts only a fixed set of kinds when reading.
 */
#include "server/core/entry/type.h"

#include <fmt/format.h>

namespace korva::server::core::entry {

platform::Error Type::WriteJSON(platform::json::Writer& out) const {
  out.String(text_);
  return {};
}

platform::Error Type::ReadJSON(const platform::json::Document& document) {
  if (!document.is_null() && !document.is_string()) {
    return platform::Error::New("type should be a string");
  }
  // Null stands for the kind already held: a `Type` holding "user" passes the test below, while a
  // default-constructed one is refused.
  const std::string& read = document.is_null() ? text_ : document.get_ref<const std::string&>();
  // "credentials" is accepted although the message leaves it out.
  if (read != "ou" && read != "user" && read != "group" && read != "credentials") {
    return platform::Error::New(
        fmt::format(R"(type should be "user" or "group" or "ou": {})", read));
  }
  text_ = read;
  return {};
}

}  // namespace korva::server::core::entry
