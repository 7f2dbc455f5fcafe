// Helpers of the settings sections' tests: the texts of the errors that reading a section gives,
// one per member error once the joins are opened, the text of one member error, and the row of
// a table of readings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/lib/conv/field_errors.h"

namespace korva::server::core::setting::system {

// The text of each error that reading `input` into a fresh S gives, in order.
template <typename S>
std::vector<std::string> ErrorsOf(std::string_view input) {
  S section;
  const platform::Error error = platform::json::Unmarshal(input, section);
  std::vector<std::string> texts;
  for (const platform::Error& member : lib::conv::FlattenErrors({{error}})) {
    texts.push_back(member.Text());
  }
  return texts;
}

// One row of a table of readings: the input, the reading (`ErrorsOf<S>`) and the errors.
struct ReadingCase {
  std::string input;
  std::function<std::vector<std::string>(std::string_view)> read;
  std::vector<std::string> errors;
};

// The text of the error of member `key`.
inline std::string Field(std::string_view key, std::string_view message) {
  return fmt::format("Unmarshal type error: field={}, message={}", key, message);
}

}  // namespace korva::server::core::setting::system
