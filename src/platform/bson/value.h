// BSON values: the documents of the server's document store as plain C++ values.
//
// A Document is a list of elements in their stored order (a key may repeat, as the encoding
// allows); an Array is a list of values. The kinds that records use have a type of their own;
// every other kind (binary data, decimals, timestamps, regular expressions, code, the min and
// max keys...) is a RawValue that keeps its encoding, so that it is written back unchanged.
// Decoding and encoding are in codec.h.
//
// Plain values; any thread may make, copy and read them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korva::platform::bson {

class Value;
struct Element;

struct Null {
  friend bool operator==(Null, Null) = default;
};

// A UTC instant in milliseconds since the Unix epoch (the BSON date-time).
struct DateTime {
  std::int64_t milliseconds = 0;
  friend bool operator==(DateTime, DateTime) = default;
};

struct ObjectID {
  std::array<std::uint8_t, 12> bytes{};
  // The 24 lower-case hexadecimal digits of the identifier.
  std::string Hex() const;
  friend bool operator==(const ObjectID&, const ObjectID&) = default;
};

// A value of any other kind, held as a document with this one value under the empty key.
struct RawValue {
  std::uint8_t type = 0;  // the BSON type byte
  std::vector<std::uint8_t> encoded;
  friend bool operator==(const RawValue&, const RawValue&) = default;
};

struct Document {
  std::vector<Element> elements;
  friend bool operator==(const Document&, const Document&) = default;
};

struct Array {
  std::vector<Value> values;
  friend bool operator==(const Array&, const Array&) = default;
};

class Value : public std::variant<Null, bool, std::int32_t, std::int64_t, double, std::string,
                                  DateTime, ObjectID, RawValue, Document, Array> {
 public:
  using variant::variant;
};

struct Element {
  std::string key;
  Value value;
  friend bool operator==(const Element&, const Element&) = default;
};

// The name of a BSON type byte as messages show it: "double", "string", "binary"...
std::string_view TypeName(std::uint8_t type);

}  // namespace korva::platform::bson
