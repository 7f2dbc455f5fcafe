/*
 * Turns a direction into text and JSON and back. Only 1 and -1 have a JSON form; any other value
 * prints as "Unknown" and fails to write.
 */
#include "server/core/sort/direction.h"

#include <fmt/format.h>

namespace korva::server::core::sort {

std::string Direction::String() const {
  if (*this == kAscending) {
    return "Ascending";
  }
  if (*this == kDescending) {
    return "Descending";
  }
  return "Unknown";
}

platform::Error Direction::WriteJSON(platform::json::Writer& out) const {
  if (*this == kAscending) {
    out.String("asc");
    return {};
  }
  if (*this == kDescending) {
    out.String("desc");
    return {};
  }
  return platform::Error::New("unknown direction");
}

platform::Error Direction::ReadJSON(const platform::json::Document& document) {
  std::string text;
  // A null skips this block with the text still empty, and is then refused by the comparison
  // below.
  if (!document.is_null()) {
    if (!document.is_string()) {
      // The input as it was received, as near as the parsed document can give it back.
      const std::string raw =
          document.dump(-1, ' ', false, platform::json::Document::error_handler_t::replace);
      // The replace handler substitutes bytes that are not UTF-8, where dump would otherwise
      // throw. The number 1 gives "failed to unmarshal direction: 1".
      return platform::Error::New(fmt::format("failed to unmarshal direction: {}", raw));
    }
    text = document.get<std::string>();
  }
  // The match is exact, so "ASC" is refused, and the direction is assigned only on a match.
  if (text == "asc") {
    *this = kAscending;
  } else if (text == "desc") {
    *this = kDescending;
  } else {
    return platform::Error::New(fmt::format("direction should be 'asc' or 'desc': {}", text));
  }
  return {};
}

}  // namespace korva::server::core::sort
