// Direction: the order of a sort, 1 for ascending and -1 for descending.
//
// It travels in JSON as the string "asc" or "desc". Any other value is invalid, 0 (the value
// of a direction that was never given) included: it reads as nothing but cannot be written,
// so that a list request never leaves with an order the server would have to guess.
//
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::sort {

class Direction {
 public:
  constexpr Direction() = default;
  constexpr explicit Direction(std::int64_t value) : value_(value) {}

  constexpr std::int64_t Value() const { return value_; }

  // "Ascending", "Descending" or "Unknown".
  std::string String() const;

  // "asc" or "desc"; any other value fails with "unknown direction".
  platform::Error WriteJSON(platform::json::Writer& out) const;
  // Takes the JSON string "asc" or "desc" and nothing else; a refused value leaves the
  // direction as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null is refused like any text other than "asc" and "desc".
  static constexpr bool kJsonReadsNull = true;

  friend constexpr bool operator==(Direction, Direction) = default;

 private:
  std::int64_t value_ = 0;
};

inline constexpr Direction kAscending{1};
inline constexpr Direction kDescending{-1};

}  // namespace korva::server::core::sort
