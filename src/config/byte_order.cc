/*
 * Maps the two accepted spellings to the platform's byte orders; other text, the empty one
 * included, is refused and leaves `Value` as it was.
 */
#include "config/byte_order.h"

#include <fmt/format.h>

namespace korva::config {

platform::Error ByteOrder::UnmarshalText(std::string_view text) {
  if (text == "LittleEndian") {
    Value = platform::ByteOrder::LittleEndian();
    return {};
  }
  if (text == "BigEndian") {
    Value = platform::ByteOrder::BigEndian();
    return {};
  }
  return platform::Error::New(
      fmt::format("byte order should be either LittleEndian or BigEndian: {}", text));
}

}  // namespace korva::config
