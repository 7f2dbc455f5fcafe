// Reading and writing BSON documents: the encoded bytes of the document store to and from the
// plain values of value.h.
//
// Decoding checks the whole structure (lengths, terminators, type bytes) and refuses documents
// nested deeper than `kMaxDepth`, so that no input can exhaust the stack of a reader. Texts are
// taken as they are stored; their encoding is not checked. Encoding refuses keys that hold a NUL
// byte, which the format cannot carry.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/bson/value.h"
#include "platform/error.h"

namespace korva::platform::bson {

// The deepest nesting of documents and arrays that `Decode` accepts.
inline constexpr int kMaxDepth = 1'000;

platform::Result<Document> Decode(std::span<const std::uint8_t> bytes);

platform::Result<std::vector<std::uint8_t>> Encode(const Document& document);

// One value encoded as an element of a document holds it, without its key: the type byte and
// the value's bytes (for a text: a 32-bit little-endian length that counts the closing NUL, the
// UTF-8 bytes, a NUL).
struct EncodedValue {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> bytes;
};

platform::Result<EncodedValue> EncodeValue(const Value& value);

}  // namespace korva::platform::bson
