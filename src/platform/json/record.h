// The JSON record layer: every record declares its members once, and these functions write and
// read it by that declaration.
//
// A record type declares
//
//   static constexpr auto JsonFields() {
//     return std::tuple{json::Member("username", &PasswordData::Username),
//                       json::Member("note", &PasswordData::Note, json::kOmitEmpty),
//                       json::Embed(&PasswordRequest::IDs)};
//   }
//
// Writing puts the keys in declaration order and writes every key, empty text, false, 0 and
// null included, unless it is marked `kOmitEmpty`; an embedded record writes its keys in its
// place; maps are written in ascending byte order of their keys.
//
// Reading skips keys the record does not declare (unless `ReadOptions::refuse_unknown_keys`),
// matches declared keys regardless of letter case (an exact match first), lets a JSON null make
// an optional member, a list or a map absent and leave any other member as it was, and never
// reads a number with a fraction or an exponent into an integer. A member of the wrong JSON type
// is an error naming its key; the other members are still read, and the first error is
// returned. Such refusals of a JSON kind or of a number out of range are of the kind
// `TypeMismatch`. `ReadEachMember` reads each member of a record on its own, so that a caller
// can report every member that fails instead of the first.
//
// Member types: texts, truth values, integers, floating-point numbers, `platform::Time` (RFC
// 3339 text; the year must lie in 0 to 9999 to be written), `platform::Duration` (its count of
// nanoseconds), `std::optional`, `std::vector`, `std::map` with text keys, `Document` (any JSON
// value), records, and types with hooks of their own:
//   - `platform::Error WriteJSON(json::Writer&) const` and
//     `platform::Error ReadJSON(const json::Document&)`: the whole JSON form; a null is not
//     handed to `ReadJSON` unless the type says `static constexpr bool kJsonReadsNull = true`;
//   - `std::string MarshalText() const` and `platform::Error UnmarshalText(std::string_view)`:
//     a form as JSON text.
// A record with hooks can still read and write its declared members with `ReadRecord` and
// `WriteRecord`, and add its checks around them.
//
// Stateless apart from one table per record type, built on first use; any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/json/writer.h"
#include "platform/time.h"

namespace korva::platform::json {

// A parsed JSON value; objects keep their keys in the order of the text.
using Document = nlohmann::ordered_json;

// Parses one JSON text (nothing but white space may follow the value).
platform::Result<Document> Parse(std::string_view text);

// Writes any document in the form of `Writer`.
platform::Error WriteDocument(Writer& out, const Document& document);

// The JSON kind of a document as error messages name it: "string", "number", "object" ...
std::string_view KindName(const Document& document);

// Whether an input key matches a declared key: equal regardless of letter case (with the
// Kelvin sign and the long s folding to "k" and "s").
bool KeyMatches(std::string_view input, std::string_view declared);

// The kind of the layer's own refusals of a JSON value: of another JSON kind than the member
// takes ("json: cannot unmarshal string into field \"port\" of type integer"), or a number
// that the member cannot hold.
struct TypeMismatch {};

// Whether `error` is itself such a refusal, not an error that wraps or joins one: a member
// type's reader that explains a refusal in its own words is not a type mismatch.
bool IsTypeMismatch(const platform::Error& error);

enum FieldOption : unsigned { kNone = 0, kOmitEmpty = 1 };

template <typename R, typename M>
struct MemberField {
  std::string_view key;
  M R::*member;
  unsigned options;
};

template <typename R, typename M>
struct EmbeddedField {
  M R::*member;
};

template <typename R, typename M>
constexpr MemberField<R, M> Member(std::string_view key, M R::*member, unsigned options = kNone) {
  return {key, member, options};
}

template <typename R, typename M>
constexpr EmbeddedField<R, M> Embed(M R::*member) {
  return {member};
}

struct ReadOptions {
  bool refuse_unknown_keys = false;
};

template <typename T>
concept Record = requires {
  T::JsonFields();
};

template <typename T>
concept JsonHooks = requires(const T& value, T& target, Writer& out, const Document& document) {
  { value.WriteJSON(out) } -> std::same_as<platform::Error>;
  { target.ReadJSON(document) } -> std::same_as<platform::Error>;
};

template <typename T>
concept TextHooks = requires(const T& value, T& target, std::string_view text) {
  { value.MarshalText() } -> std::convertible_to<std::string>;
  { target.UnmarshalText(text) } -> std::same_as<platform::Error>;
};

// How one member type is written, read and tested for emptiness.
template <typename T, typename = void>
struct Codec;

// Writes `value` in its JSON form.
template <typename T>
platform::Error Write(Writer& out, const T& value) {
  return Codec<T>::Write(out, value);
}

// Reads `document` into `value`; `path` names the member for error messages.
template <typename T>
platform::Error Read(const Document& document, T& value, std::string_view path = {}) {
  return Codec<T>::Read(document, value, path);
}

template <typename T>
platform::Result<std::string> Marshal(const T& value) {
  Writer out;
  if (platform::Error error = Write(out, value)) {
    return platform::Fail(std::move(error));
  }
  return out.Take();
}

template <typename T>
platform::Error Unmarshal(std::string_view text, T& value) {
  platform::Result<Document> document = Parse(text);
  if (!document) {
    return document.error();
  }
  return Read(*document, value);
}

// The declared members of a record, without its hooks.
template <Record R>
platform::Error WriteRecord(Writer& out, const R& record);
template <Record R>
platform::Error ReadRecord(const Document& document, R& record, ReadOptions options = {},
                           std::string_view path = {});

// One of a record's own members that failed to read on its own.
struct MemberFailure {
  std::string_view key;
  platform::Error error;
};

// Reads each of R's own members alone from the whole of `document` into a fresh record (the
// members of records that R embeds are not visited), exactly as `ReadRecord` reads it: keys
// matched the same way, through the member type's own reader. Gives the members that fail, in
// declaration order; a member whose key the document lacks does not fail. A document that is
// neither an object nor null fails every member. Nothing of the caller's is changed.
// (A template, so that a text never converts into a document to call it.)
template <Record R, std::same_as<Document> D>
std::vector<MemberFailure> ReadEachMember(const D& document);
// The same for a JSON text; a text that does not parse fails every member with the parse error.
template <Record R>
std::vector<MemberFailure> ReadEachMember(std::string_view text);

namespace detail {

std::string MemberPath(std::string_view path, std::string_view key);
// A `TypeMismatch` with the given text.
platform::Error Mismatch(std::string text);
platform::Error TypeError(const Document& found, std::string_view expected, std::string_view path);

// Integers are read only from integer literals in range.
template <typename I>
platform::Error ReadInteger(const Document& document, I& value, std::string_view path) {
  constexpr std::string_view kExpected = std::is_signed_v<I> ? "integer" : "unsigned integer";
  if (document.is_number_unsigned()) {
    const auto number = document.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return Mismatch(fmt::format("json: number {} overflows field \"{}\" of type {}", number, path,
                                  kExpected));
    }
    value = static_cast<I>(number);
    return {};
  }
  if (document.is_number_integer()) {
    const auto number = document.get<std::int64_t>();
    if constexpr (std::is_signed_v<I>) {
      if (number >= std::numeric_limits<I>::min() && number <= std::numeric_limits<I>::max()) {
        value = static_cast<I>(number);
        return {};
      }
    }
    return Mismatch(
        fmt::format("json: number {} overflows field \"{}\" of type {}", number, path, kExpected));
  }
  if (document.is_number_float()) {
    return Mismatch(fmt::format("json: cannot unmarshal number {} into field \"{}\" of type {}",
                                document.dump(), path, kExpected));
  }
  return TypeError(document, kExpected, path);
}

// One declared member of R, with what the layer does with it.
template <typename R>
struct FieldEntry {
  std::string_view key;
  unsigned options = kNone;
  // 0 for the record's own members, one more per level of embedding.
  int depth = 0;
  platform::Error (*write)(Writer&, const R&, const void* member) = nullptr;
  platform::Error (*read)(const Document&, R&, const void* member, std::string_view path) = nullptr;
  bool (*is_empty)(const R&, const void* member) = nullptr;
  // The member pointer (or, for members of an embedded record, the chain) held type-erased.
  const void* member = nullptr;
};

template <typename R, typename M>
struct MemberAccess {
  M R::*member;
};

// Members of an embedded record B reached from R through `outer`.
template <typename R, typename B>
struct EmbeddedAccess {
  B R::*outer;
  FieldEntry<B> inner;
};

template <typename R>
void AddFields(std::vector<FieldEntry<R>>& entries, std::vector<std::shared_ptr<void>>& storage);

template <typename R, typename M>
void AddField(std::vector<FieldEntry<R>>& entries, std::vector<std::shared_ptr<void>>& storage,
              const MemberField<R, M>& field) {
  auto access = std::make_shared<MemberAccess<R, M>>(MemberAccess<R, M>{field.member});
  entries.push_back(FieldEntry<R>{
      .key = field.key,
      .options = field.options,
      .write =
          [](Writer& out, const R& record, const void* member) {
            return Codec<M>::Write(
                out, record.*(static_cast<const MemberAccess<R, M>*>(member)->member));
          },
      .read =
          [](const Document& document, R& record, const void* member, std::string_view path) {
            return Codec<M>::Read(
                document, record.*(static_cast<const MemberAccess<R, M>*>(member)->member), path);
          },
      .is_empty =
          [](const R& record, const void* member) {
            return Codec<M>::IsEmpty(record.*
                                     (static_cast<const MemberAccess<R, M>*>(member)->member));
          },
      .member = access.get(),
  });
  storage.push_back(std::move(access));
}

template <typename R, typename B>
void AddField(std::vector<FieldEntry<R>>& entries, std::vector<std::shared_ptr<void>>& storage,
              const EmbeddedField<R, B>& field) {
  std::vector<FieldEntry<B>> inner;
  AddFields<B>(inner, storage);
  for (const FieldEntry<B>& entry : inner) {
    auto access = std::make_shared<EmbeddedAccess<R, B>>(EmbeddedAccess<R, B>{field.member, entry});
    entries.push_back(FieldEntry<R>{
        .key = entry.key,
        .options = entry.options,
        .depth = entry.depth + 1,
        .write =
            [](Writer& out, const R& record, const void* member) {
              const auto* via = static_cast<const EmbeddedAccess<R, B>*>(member);
              return via->inner.write(out, record.*(via->outer), via->inner.member);
            },
        .read =
            [](const Document& document, R& record, const void* member, std::string_view path) {
              const auto* via = static_cast<const EmbeddedAccess<R, B>*>(member);
              return via->inner.read(document, record.*(via->outer), via->inner.member, path);
            },
        .is_empty =
            [](const R& record, const void* member) {
              const auto* via = static_cast<const EmbeddedAccess<R, B>*>(member);
              return via->inner.is_empty(record.*(via->outer), via->inner.member);
            },
        .member = access.get(),
    });
    storage.push_back(std::move(access));
  }
}

template <typename R>
void AddFields(std::vector<FieldEntry<R>>& entries, std::vector<std::shared_ptr<void>>& storage) {
  std::apply([&](const auto&... fields) { (AddField(entries, storage, fields), ...); },
             R::JsonFields());
}

// The flattened member table of R, built once.
template <typename R>
struct RecordTable {
  std::vector<FieldEntry<R>> entries;
  std::vector<std::shared_ptr<void>> storage;

  static const RecordTable& Get() {
    static const RecordTable table = [] {
      RecordTable built;
      AddFields<R>(built.entries, built.storage);
      built.HideShadowedKeys();
      return built;
    }();
    return table;
  }

  // A key declared at several depths belongs to the shallowest member; a key declared twice at
  // that depth belongs to none, as it could not be told which member it means.
  void HideShadowedKeys() {
    std::vector<FieldEntry<R>> kept;
    for (const FieldEntry<R>& entry : entries) {
      int shallowest = entry.depth;
      int at_shallowest = 0;
      for (const FieldEntry<R>& other : entries) {
        if (other.key == entry.key) {
          if (other.depth < shallowest) {
            shallowest = other.depth;
            at_shallowest = 0;
          }
          if (other.depth == shallowest) {
            ++at_shallowest;
          }
        }
      }
      if (entry.depth == shallowest && at_shallowest == 1) {
        kept.push_back(entry);
      }
    }
    entries = std::move(kept);
  }

  // The entry for an input key: an exact match first, then one regardless of case; the
  // record's own members come before those of the records it embeds.
  const FieldEntry<R>* Find(std::string_view key) const {
    for (const FieldEntry<R>& entry : entries) {
      if (entry.key == key) {
        return &entry;
      }
    }
    for (const FieldEntry<R>& entry : entries) {
      if (KeyMatches(key, entry.key)) {
        return &entry;
      }
    }
    return nullptr;
  }
};

}  // namespace detail

template <Record R>
platform::Error WriteRecord(Writer& out, const R& record) {
  out.BeginObject();
  for (const detail::FieldEntry<R>& entry : detail::RecordTable<R>::Get().entries) {
    if ((entry.options & kOmitEmpty) != 0 && entry.is_empty(record, entry.member)) {
      continue;
    }
    out.Key(entry.key);
    if (platform::Error error = entry.write(out, record, entry.member)) {
      return error;
    }
  }
  out.EndObject();
  return {};
}

template <Record R>
platform::Error ReadRecord(const Document& document, R& record, ReadOptions options,
                           std::string_view path) {
  if (document.is_null()) {
    return {};
  }
  if (!document.is_object()) {
    return detail::TypeError(document, "object", path);
  }
  const detail::RecordTable<R>& table = detail::RecordTable<R>::Get();
  platform::Error first;
  for (const auto& [key, value] : document.items()) {
    const detail::FieldEntry<R>* entry = table.Find(key);
    if (entry == nullptr) {
      if (options.refuse_unknown_keys) {
        return platform::Error::New(fmt::format("json: unknown field \"{}\"", key));
      }
      continue;
    }
    platform::Error error =
        entry->read(value, record, entry->member, detail::MemberPath(path, entry->key));
    if (error && !first) {
      first = std::move(error);
    }
  }
  return first;
}

namespace detail {

// One member of R read alone from `document` into a fresh record.
template <typename R>
platform::Error ReadAlone(const Document& document, const FieldEntry<R>& entry) {
  if (document.is_null()) {
    return {};
  }
  if (!document.is_object()) {
    return TypeError(document, "object", {});
  }
  R scratch{};
  platform::Error first;
  for (const auto& [key, value] : document.items()) {
    if (key != entry.key && !KeyMatches(key, entry.key)) {
      continue;
    }
    platform::Error error = entry.read(value, scratch, entry.member, entry.key);
    if (error && !first) {
      first = std::move(error);
    }
  }
  return first;
}

}  // namespace detail

template <Record R, std::same_as<Document> D>
std::vector<MemberFailure> ReadEachMember(const D& document) {
  std::vector<MemberFailure> failures;
  for (const detail::FieldEntry<R>& entry : detail::RecordTable<R>::Get().entries) {
    if (entry.depth != 0) {
      continue;
    }
    if (platform::Error error = detail::ReadAlone(document, entry)) {
      failures.push_back({entry.key, std::move(error)});
    }
  }
  return failures;
}

template <Record R>
std::vector<MemberFailure> ReadEachMember(std::string_view text) {
  platform::Result<Document> document = Parse(text);
  if (document) {
    return ReadEachMember<R>(*document);
  }
  std::vector<MemberFailure> failures;
  for (const detail::FieldEntry<R>& entry : detail::RecordTable<R>::Get().entries) {
    if (entry.depth == 0) {
      failures.push_back({entry.key, document.error()});
    }
  }
  return failures;
}

// --- Codecs -------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static platform::Error Write(Writer& out, const std::string& value) {
    out.String(value);
    return {};
  }
  static platform::Error Read(const Document& document, std::string& value, std::string_view path) {
    if (document.is_null()) {
      return {};
    }
    if (!document.is_string()) {
      return detail::TypeError(document, "string", path);
    }
    value = document.get_ref<const std::string&>();
    return {};
  }
  static bool IsEmpty(const std::string& value) { return value.empty(); }
};

template <>
struct Codec<bool> {
  static platform::Error Write(Writer& out, bool value) {
    out.Bool(value);
    return {};
  }
  static platform::Error Read(const Document& document, bool& value, std::string_view path) {
    if (document.is_null()) {
      return {};
    }
    if (!document.is_boolean()) {
      return detail::TypeError(document, "boolean", path);
    }
    value = document.get<bool>();
    return {};
  }
  static bool IsEmpty(bool value) { return !value; }
};

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static platform::Error Write(Writer& out, I value) {
    if constexpr (std::is_signed_v<I>) {
      out.Int(value);
    } else {
      out.Uint(value);
    }
    return {};
  }
  static platform::Error Read(const Document& document, I& value, std::string_view path) {
    if (document.is_null()) {
      return {};
    }
    return detail::ReadInteger(document, value, path);
  }
  static bool IsEmpty(I value) { return value == 0; }
};

template <typename F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static platform::Error Write(Writer& out, F value) {
    if constexpr (std::is_same_v<F, float>) {
      return out.Float32(value);
    } else {
      return out.Float(static_cast<double>(value));
    }
  }
  static platform::Error Read(const Document& document, F& value, std::string_view path) {
    if (document.is_null()) {
      return {};
    }
    if (!document.is_number()) {
      return detail::TypeError(document, "number", path);
    }
    value = document.get<F>();
    return {};
  }
  static bool IsEmpty(F value) { return value == 0; }
};

template <>
struct Codec<platform::Time> {
  static platform::Error Write(Writer& out, const platform::Time& value);
  static platform::Error Read(const Document& document, platform::Time& value,
                              std::string_view path);
  static bool IsEmpty(const platform::Time&) { return false; }
};

template <>
struct Codec<platform::Duration> {
  static platform::Error Write(Writer& out, platform::Duration value) {
    out.Int(value.Count());
    return {};
  }
  static platform::Error Read(const Document& document, platform::Duration& value,
                              std::string_view path) {
    std::int64_t count = value.Count();
    platform::Error error = Codec<std::int64_t>::Read(document, count, path);
    value = platform::Duration::Nanoseconds(count);
    return error;
  }
  static bool IsEmpty(platform::Duration value) { return value.Count() == 0; }
};

template <>
struct Codec<Document> {
  static platform::Error Write(Writer& out, const Document& value) {
    return WriteDocument(out, value);
  }
  static platform::Error Read(const Document& document, Document& value, std::string_view) {
    value = document;
    return {};
  }
  static bool IsEmpty(const Document& value) { return value.is_null(); }
};

template <typename T>
struct Codec<std::optional<T>> {
  static platform::Error Write(Writer& out, const std::optional<T>& value) {
    if (!value) {
      out.Null();
      return {};
    }
    return Codec<T>::Write(out, *value);
  }
  static platform::Error Read(const Document& document, std::optional<T>& value,
                              std::string_view path) {
    if (document.is_null()) {
      value.reset();
      return {};
    }
    if (!value) {
      value.emplace();
    }
    return Codec<T>::Read(document, *value, path);
  }
  static bool IsEmpty(const std::optional<T>& value) { return !value.has_value(); }
};

template <typename T>
struct Codec<std::vector<T>> {
  static platform::Error Write(Writer& out, const std::vector<T>& value) {
    out.BeginArray();
    for (const T& element : value) {
      if (platform::Error error = Codec<T>::Write(out, element)) {
        return error;
      }
    }
    out.EndArray();
    return {};
  }
  static platform::Error Read(const Document& document, std::vector<T>& value,
                              std::string_view path) {
    if (document.is_null()) {
      value.clear();
      return {};
    }
    if (!document.is_array()) {
      return detail::TypeError(document, "array", path);
    }
    std::vector<T> elements(document.size());
    platform::Error first;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      platform::Error error = Codec<T>::Read(document[i], elements[i], path);
      if (error && !first) {
        first = std::move(error);
      }
    }
    value = std::move(elements);
    return first;
  }
  static bool IsEmpty(const std::vector<T>& value) { return value.empty(); }
};

template <typename T>
struct Codec<std::map<std::string, T>> {
  static platform::Error Write(Writer& out, const std::map<std::string, T>& value) {
    out.BeginObject();
    for (const auto& [key, element] : value) {  // std::map keeps byte order of the keys
      out.Key(key);
      if (platform::Error error = Codec<T>::Write(out, element)) {
        return error;
      }
    }
    out.EndObject();
    return {};
  }
  static platform::Error Read(const Document& document, std::map<std::string, T>& value,
                              std::string_view path) {
    if (document.is_null()) {
      value.clear();
      return {};
    }
    if (!document.is_object()) {
      return detail::TypeError(document, "object", path);
    }
    platform::Error first;
    for (const auto& [key, element] : document.items()) {
      platform::Error error = Codec<T>::Read(element, value[key], detail::MemberPath(path, key));
      if (error && !first) {
        first = std::move(error);
      }
    }
    return first;
  }
  static bool IsEmpty(const std::map<std::string, T>& value) { return value.empty(); }
};

template <typename T>
concept ReadsNull = requires {
  requires T::kJsonReadsNull;
};

template <JsonHooks T>
struct Codec<T> {
  static platform::Error Write(Writer& out, const T& value) { return value.WriteJSON(out); }
  static platform::Error Read(const Document& document, T& value, std::string_view) {
    if (document.is_null() && !ReadsNull<T>) {
      return {};
    }
    return value.ReadJSON(document);
  }
  static bool IsEmpty(const T& value) {
    if constexpr (requires { value.IsEmpty(); }) {
      return value.IsEmpty();
    } else {
      return false;
    }
  }
};

template <typename T>
requires(TextHooks<T> && !JsonHooks<T>) struct Codec<T> {
  static platform::Error Write(Writer& out, const T& value) {
    out.String(value.MarshalText());
    return {};
  }
  static platform::Error Read(const Document& document, T& value, std::string_view path) {
    if (document.is_null()) {
      return {};
    }
    if (!document.is_string()) {
      return detail::TypeError(document, "string", path);
    }
    return value.UnmarshalText(document.get_ref<const std::string&>());
  }
  static bool IsEmpty(const T& value) { return std::string(value.MarshalText()).empty(); }
};

template <typename T>
requires(Record<T> && !JsonHooks<T> && !TextHooks<T>) struct Codec<T> {
  static platform::Error Write(Writer& out, const T& value) { return WriteRecord(out, value); }
  static platform::Error Read(const Document& document, T& value, std::string_view path) {
    return ReadRecord(document, value, {}, path);
  }
  static bool IsEmpty(const T&) { return false; }
};

}  // namespace korva::platform::json
