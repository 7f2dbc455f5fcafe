#include "platform/bson/codec.h"

#include <bson/bson.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace korva::platform::bson {
namespace {

// A document that libbson allocated, destroyed with it. (A std::unique_ptr<bson_t> would drop
// the alignment attribute of bson_t, which the compiler rightly warns about.)
class OwnedBson {
 public:
  OwnedBson() : document_(bson_new()) {}
  ~OwnedBson() { bson_destroy(document_); }
  OwnedBson(const OwnedBson&) = delete;
  OwnedBson& operator=(const OwnedBson&) = delete;

  bson_t* get() const { return document_; }
  bson_t* operator->() const { return document_; }

 private:
  bson_t* document_;
};

platform::Error TooDeep() {
  return platform::Error::New(fmt::format("bson: nested deeper than {} levels", kMaxDepth));
}

// Reads BSON below one document, reporting faults at their offset from the start of the input.
class Reader {
 public:
  explicit Reader(const std::uint8_t* start) : start_(start) {}

  platform::Error ReadElements(bson_iter_t& iter, Document& out, int depth) const {
    // A fault clears the iterator's view of its document, so remember where that begins.
    const std::uint8_t* document = iter.raw;
    while (bson_iter_next(&iter)) {
      Element& element = out.elements.emplace_back();
      element.key.assign(bson_iter_key(&iter), bson_iter_key_len(&iter));
      if (platform::Error error = ReadValue(iter, element.value, depth)) {
        return error;
      }
    }
    // The iterator stops at the end of the document or at the first fault, which it marks.
    if (iter.err_off != 0) {
      return Corrupt(document + iter.err_off);
    }
    return {};
  }

 private:
  platform::Error Corrupt(const std::uint8_t* at) const {
    return platform::Error::New(fmt::format("bson: corrupt document at byte {}", at - start_));
  }

  platform::Error ReadValue(const bson_iter_t& iter, Value& out, int depth) const {
    switch (bson_iter_type(&iter)) {
      case BSON_TYPE_DOUBLE:
        out = bson_iter_double(&iter);
        return {};
      case BSON_TYPE_UTF8: {
        std::uint32_t length = 0;
        const char* text = bson_iter_utf8(&iter, &length);
        out = std::string(text, length);
        return {};
      }
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY:
        return ReadContainer(iter, out, depth);
      case BSON_TYPE_BOOL:
        out = bson_iter_bool(&iter);
        return {};
      case BSON_TYPE_NULL:
        out = Null{};
        return {};
      case BSON_TYPE_INT32:
        out = std::int32_t{bson_iter_int32(&iter)};
        return {};
      case BSON_TYPE_INT64:
        out = std::int64_t{bson_iter_int64(&iter)};
        return {};
      case BSON_TYPE_DATE_TIME:
        out = DateTime{bson_iter_date_time(&iter)};
        return {};
      case BSON_TYPE_OID: {
        ObjectID id;
        std::memcpy(id.bytes.data(), bson_iter_oid(&iter)->bytes, id.bytes.size());
        out = id;
        return {};
      }
      default:
        return ReadRaw(iter, out);
    }
  }

  platform::Error ReadContainer(const bson_iter_t& iter, Value& out, int depth) const {
    if (depth >= kMaxDepth) {
      return TooDeep();
    }
    bson_iter_t child;
    if (!bson_iter_recurse(&iter, &child)) {
      return Corrupt(iter.raw + iter.off);
    }
    Document inner;
    if (platform::Error error = ReadElements(child, inner, depth + 1)) {
      return error;
    }
    if (bson_iter_type(&iter) == BSON_TYPE_DOCUMENT) {
      out = std::move(inner);
      return {};
    }
    // The keys of an array are its indexes; only the order of the elements counts.
    Array array;
    array.values.reserve(inner.elements.size());
    for (Element& element : inner.elements) {
      array.values.push_back(std::move(element.value));
    }
    out = std::move(array);
    return {};
  }

  platform::Error ReadRaw(const bson_iter_t& iter, Value& out) const {
    const OwnedBson holder;
    if (!bson_append_iter(holder.get(), "", 0, &iter)) {
      return Corrupt(iter.raw + iter.off);
    }
    const std::uint8_t* data = bson_get_data(holder.get());
    out = RawValue{.type = static_cast<std::uint8_t>(bson_iter_type(&iter)),
                   .encoded = std::vector<std::uint8_t>(data, data + holder->len)};
    return {};
  }

  const std::uint8_t* start_;
};

platform::Error TooLarge() { return platform::Error::New("bson: document too large"); }

platform::Error AppendElements(bson_t* out, const Document& document);
platform::Error AppendValue(bson_t* out, std::string_view key, const Value& value);

// libbson takes lengths as int, and reads a negative one as "up to the first NUL".
bool FitsLength(std::size_t length) {
  return length <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

platform::Error AppendArray(bson_t* out, const Array& array) {
  std::array<char, 16> buffer{};
  for (std::size_t index = 0; index < array.values.size(); ++index) {
    const char* key = nullptr;
    const std::size_t length = bson_uint32_to_string(static_cast<std::uint32_t>(index), &key,
                                                     buffer.data(), buffer.size());
    if (platform::Error error =
            AppendValue(out, std::string_view(key, length), array.values[index])) {
      return error;
    }
  }
  return {};
}

platform::Error AppendRaw(bson_t* out, std::string_view key, const RawValue& raw) {
  bson_iter_t iter;
  if (!bson_iter_init_from_data(&iter, raw.encoded.data(), raw.encoded.size()) ||
      !bson_iter_next(&iter)) {
    return platform::Error::New(fmt::format("bson: malformed {} value", TypeName(raw.type)));
  }
  if (!bson_append_iter(out, key.data(), static_cast<int>(key.size()), &iter)) {
    return TooLarge();
  }
  return {};
}

template <typename Container>
platform::Error AppendContainer(bson_t* out, std::string_view key, const Container& container) {
  constexpr bool kIsArray = std::is_same_v<Container, Array>;
  const int length = static_cast<int>(key.size());
  bson_t child;
  const bool begun = kIsArray ? bson_append_array_begin(out, key.data(), length, &child)
                              : bson_append_document_begin(out, key.data(), length, &child);
  if (!begun) {
    return TooLarge();
  }
  platform::Error error;
  if constexpr (kIsArray) {
    error = AppendArray(&child, container);
  } else {
    error = AppendElements(&child, container);
  }
  const bool ended =
      kIsArray ? bson_append_array_end(out, &child) : bson_append_document_end(out, &child);
  if (!ended && !error) {
    error = TooLarge();
  }
  return error;
}

platform::Error AppendValue(bson_t* out, std::string_view key, const Value& value) {
  if (!FitsLength(key.size())) {
    return TooLarge();
  }
  const int length = static_cast<int>(key.size());
  const auto appended = [](bool ok) { return ok ? platform::Error() : TooLarge(); };
  return std::visit(
      [&]<typename T>(const T& data) -> platform::Error {
        if constexpr (std::is_same_v<T, Null>) {
          return appended(bson_append_null(out, key.data(), length));
        } else if constexpr (std::is_same_v<T, bool>) {
          return appended(bson_append_bool(out, key.data(), length, data));
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          return appended(bson_append_int32(out, key.data(), length, data));
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return appended(bson_append_int64(out, key.data(), length, data));
        } else if constexpr (std::is_same_v<T, double>) {
          return appended(bson_append_double(out, key.data(), length, data));
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (!FitsLength(data.size())) {
            return TooLarge();
          }
          return appended(bson_append_utf8(out, key.data(), length, data.data(),
                                           static_cast<int>(data.size())));
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return appended(bson_append_date_time(out, key.data(), length, data.milliseconds));
        } else if constexpr (std::is_same_v<T, ObjectID>) {
          bson_oid_t id;
          std::memcpy(id.bytes, data.bytes.data(), data.bytes.size());
          return appended(bson_append_oid(out, key.data(), length, &id));
        } else if constexpr (std::is_same_v<T, RawValue>) {
          return AppendRaw(out, key, data);
        } else {
          return AppendContainer(out, key, data);
        }
      },
      static_cast<const Value::variant&>(value));
}

platform::Error AppendElements(bson_t* out, const Document& document) {
  for (const Element& element : document.elements) {
    if (element.key.find('\0') != std::string::npos) {
      return platform::Error::New("bson: an element key cannot hold a NUL byte");
    }
    if (platform::Error error = AppendValue(out, element.key, element.value)) {
      return error;
    }
  }
  return {};
}

}  // namespace

std::string ObjectID::Hex() const {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
  }
  return hex;
}

std::string_view TypeName(std::uint8_t type) {
  switch (static_cast<bson_type_t>(type)) {
    case BSON_TYPE_DOUBLE:
      return "double";
    case BSON_TYPE_UTF8:
      return "string";
    case BSON_TYPE_DOCUMENT:
      return "document";
    case BSON_TYPE_ARRAY:
      return "array";
    case BSON_TYPE_BINARY:
      return "binary";
    case BSON_TYPE_UNDEFINED:
      return "undefined";
    case BSON_TYPE_OID:
      return "objectID";
    case BSON_TYPE_BOOL:
      return "boolean";
    case BSON_TYPE_DATE_TIME:
      return "datetime";
    case BSON_TYPE_NULL:
      return "null";
    case BSON_TYPE_REGEX:
      return "regex";
    case BSON_TYPE_DBPOINTER:
      return "dbPointer";
    case BSON_TYPE_CODE:
      return "javascript";
    case BSON_TYPE_SYMBOL:
      return "symbol";
    case BSON_TYPE_CODEWSCOPE:
      return "codeWithScope";
    case BSON_TYPE_INT32:
      return "32-bit integer";
    case BSON_TYPE_TIMESTAMP:
      return "timestamp";
    case BSON_TYPE_INT64:
      return "64-bit integer";
    case BSON_TYPE_DECIMAL128:
      return "128-bit decimal";
    case BSON_TYPE_MAXKEY:
      return "max key";
    case BSON_TYPE_MINKEY:
      return "min key";
    default:
      return "unknown";
  }
}

platform::Result<Document> Decode(std::span<const std::uint8_t> bytes) {
  // Five bytes make the smallest document; libbson insists on being handed some data.
  constexpr std::size_t kSmallestDocument = 5;
  bson_iter_t iter;
  if (bytes.size() < kSmallestDocument ||
      !bson_iter_init_from_data(&iter, bytes.data(), bytes.size())) {
    return platform::Fail(
        platform::Error::New("bson: the length or the terminator of the document is wrong"));
  }
  Document document;
  if (platform::Error error = Reader(bytes.data()).ReadElements(iter, document, 1)) {
    return platform::Fail(std::move(error));
  }
  return document;
}

platform::Result<std::vector<std::uint8_t>> Encode(const Document& document) {
  const OwnedBson out;
  if (platform::Error error = AppendElements(out.get(), document)) {
    return platform::Fail(std::move(error));
  }
  const std::uint8_t* data = bson_get_data(out.get());
  return std::vector<std::uint8_t>(data, data + out->len);
}

platform::Result<EncodedValue> EncodeValue(const Value& value) {
  const OwnedBson out;
  if (platform::Error error = AppendValue(out.get(), "", value)) {
    return platform::Fail(std::move(error));
  }
  // The document's length (4 bytes), the type byte, the empty key's NUL, the value, and the
  // document's closing NUL.
  constexpr std::size_t kValueStart = 6;
  const std::uint8_t* data = bson_get_data(out.get());
  return EncodedValue{.type = data[4],
                      .bytes = std::vector<std::uint8_t>(data + kValueStart, data + out->len - 1)};
}

}  // namespace korva::platform::bson
