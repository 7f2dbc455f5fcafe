// Value: the dynamic value that queries are made of and that entries are compared by.
//
// A Value is exactly one of a closed set of kinds, each a C++ type of its own. Kinds of the same
// width stay distinct (a word-size integer `Int` is not a 64-bit integer `Int64`), because the
// comparison rules tell them apart. Where the kinds come from:
//   - JSON: null, booleans, texts, lists, maps and, for every number, a 64-bit float (double);
//   - BSON documents: 32- and 64-bit integers, date-times, object identifiers and, kept encoded,
//     the further kinds of the store (platform/bson);
//   - entries: a text list (the values of one attribute), a time, an optional time;
//   - code: 32-bit floats (float) and word-size and unsigned integers.
//
// Plain values; any thread may make, copy and read them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bson/value.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/time.h"

namespace korva::server::lib::query {

class Value;

using List = std::vector<Value>;
// Keys in byte order, the order in which maps are written.
using Map = std::map<std::string, Value>;

struct Null {
  friend bool operator==(Null, Null) = default;
};

// The signed integer of word size (64 bits).
struct Int {
  std::int64_t value = 0;
  friend bool operator==(Int, Int) = default;
};
struct Int32 {
  std::int32_t value = 0;
  friend bool operator==(Int32, Int32) = default;
};
struct Int64 {
  std::int64_t value = 0;
  friend bool operator==(Int64, Int64) = default;
};
// The unsigned integer of word size (64 bits).
struct Uint {
  std::uint64_t value = 0;
  friend bool operator==(Uint, Uint) = default;
};
struct Uint32 {
  std::uint32_t value = 0;
  friend bool operator==(Uint32, Uint32) = default;
};
struct Uint64 {
  std::uint64_t value = 0;
  friend bool operator==(Uint64, Uint64) = default;
};

// The values of one entry attribute.
struct TextList {
  std::vector<std::string> values;
  friend bool operator==(const TextList&, const TextList&) = default;
};

// A time that an entry may lack (its operational timestamps).
struct OptionalTime {
  std::optional<platform::Time> time;
  friend bool operator==(const OptionalTime&, const OptionalTime&) = default;
};

// The deepest nesting of lists and maps that values are read with.
inline constexpr int kMaxDepth = 1'000;

class Value : public std::variant<Null, bool, std::string, TextList, List, Map, double, float, Int,
                                  Int32, Int64, Uint, Uint32, Uint64, platform::Time, OptionalTime,
                                  platform::bson::DateTime, platform::bson::ObjectID,
                                  platform::bson::RawValue> {
 public:
  using variant::variant;

  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(*this);
  }
  // The value as a `T`, or nullptr when it is of another kind.
  template <typename T>
  const T* Get() const {
    return std::get_if<T>(this);
  }

  // The plain value of a JSON document; every number becomes a 64-bit float. Lists and maps
  // nested deeper than `kMaxDepth` are refused, so that no value is too deep for the recursive
  // work done on it (parsing, comparing, writing, destroying).
  static platform::Result<Value> FromJSON(const platform::json::Document& document);

  // The JSON form: times as RFC 3339 texts, BSON date-times likewise (in UTC, to the
  // millisecond), object identifiers as their hexadecimal text. NaN, infinities and the BSON
  // kinds kept encoded have no JSON form and fail.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  static constexpr bool kJsonReadsNull = true;
  platform::Error ReadJSON(const platform::json::Document& document);
};

// The name of the value's kind as log lines show it: "text", "float64", "int32", "map"...
std::string KindName(const Value& value);

}  // namespace korva::server::lib::query
