// Value and Attr: the key/value attributes of structured log lines.
//
// A Value is a text, a number, a truth value, a span of time, a point in time, an error or a
// group of attributes. A type logs itself by offering `platform::log::Value LogValue() const`
// (a secret answers "***", a settings record a group of its members); `Any` resolves that form
// when the attribute is made, so no handler ever sees the value behind it.
//
// Plain values; any thread may make, copy and read them.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/time.h"

namespace korva::platform::log {

struct Attr;

class Value {
 public:
  enum class Kind { kString, kInt64, kUint64, kFloat64, kBool, kDuration, kTime, kError, kGroup };

  Value() : data_(std::string()) {}
  static Value String(std::string text) { return Value(std::move(text)); }
  static Value Int64(std::int64_t number) { return Value(number); }
  static Value Uint64(std::uint64_t number) { return Value(number); }
  static Value Float64(double number) { return Value(number); }
  static Value Bool(bool truth) { return Value(truth); }
  static Value Span(platform::Duration span) { return Value(span); }
  static Value Instant(platform::Time instant) { return Value(instant); }
  static Value Failure(platform::Error error) { return Value(std::move(error)); }
  static Value Group(std::vector<Attr> members);

  Kind GetKind() const { return static_cast<Kind>(data_.index()); }
  const std::string& AsString() const { return std::get<std::string>(data_); }
  std::int64_t AsInt64() const { return std::get<std::int64_t>(data_); }
  std::uint64_t AsUint64() const { return std::get<std::uint64_t>(data_); }
  double AsFloat64() const { return std::get<double>(data_); }
  bool AsBool() const { return std::get<bool>(data_); }
  platform::Duration AsDuration() const { return std::get<platform::Duration>(data_); }
  const platform::Time& AsTime() const { return std::get<platform::Time>(data_); }
  const platform::Error& AsError() const { return std::get<platform::Error>(data_); }
  const std::vector<Attr>& AsGroup() const { return std::get<std::vector<Attr>>(data_); }

  // The value as a log line shows it: texts unquoted, spans as "1.5s", instants in RFC 3339
  // with milliseconds, errors as their text, groups as "[k=v ...]".
  std::string Text() const;

 private:
  using Data = std::variant<std::string, std::int64_t, std::uint64_t, double, bool,
                            platform::Duration, platform::Time, platform::Error, std::vector<Attr>>;
  template <typename T>
  explicit Value(T data) : data_(std::move(data)) {}

  Data data_;
};

struct Attr {
  std::string key;
  Value value;
};

inline Value Value::Group(std::vector<Attr> members) { return Value(std::move(members)); }

// A type with a log form of its own.
template <typename T>
concept LogValuer = requires(const T& value) {
  { value.LogValue() } -> std::same_as<Value>;
};

// The log value of `value`: its own log form when it has one, else the value as it is.
template <typename T>
Value ValueOf(const T& value) {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (LogValuer<Plain>) {
    return value.LogValue();
  } else if constexpr (std::same_as<Plain, Value>) {
    return value;
  } else if constexpr (std::same_as<Plain, bool>) {
    return Value::Bool(value);
  } else if constexpr (std::signed_integral<Plain>) {
    return Value::Int64(value);
  } else if constexpr (std::unsigned_integral<Plain>) {
    return Value::Uint64(value);
  } else if constexpr (std::floating_point<Plain>) {
    return Value::Float64(value);
  } else if constexpr (std::same_as<Plain, platform::Duration>) {
    return Value::Span(value);
  } else if constexpr (std::same_as<Plain, platform::Time>) {
    return Value::Instant(value);
  } else if constexpr (std::same_as<Plain, platform::Error>) {
    return Value::Failure(value);
  } else {
    static_assert(std::convertible_to<const T&, std::string_view>,
                  "a logged value is a text, a number, a truth value, a span, an instant, an "
                  "error or a type with LogValue()");
    return Value::String(std::string(std::string_view(value)));
  }
}

// A list of texts as a log line shows it: "[a b]".
Value TextList(const std::vector<std::string>& texts);

// Attribute makers, named after the kind of value they hold.
inline Attr String(std::string key, std::string_view text) {
  return {std::move(key), Value::String(std::string(text))};
}
inline Attr Int(std::string key, std::int64_t number) {
  return {std::move(key), Value::Int64(number)};
}
inline Attr Bool(std::string key, bool truth) { return {std::move(key), Value::Bool(truth)}; }
inline Attr Span(std::string key, platform::Duration span) {
  return {std::move(key), Value::Span(span)};
}
inline Attr Instant(std::string key, platform::Time instant) {
  return {std::move(key), Value::Instant(instant)};
}
// The error under the conventional key "err".
inline Attr Err(platform::Error error) { return {"err", Value::Failure(std::move(error))}; }
template <typename T>
Attr Any(std::string key, const T& value) {
  return {std::move(key), ValueOf(value)};
}
template <typename... A>
requires(std::same_as<std::remove_cvref_t<A>, Attr>&&...) Attr
    Group(std::string key, A&&... members) {
  return {std::move(key), Value::Group(std::vector<Attr>{std::forward<A>(members)...})};
}

}  // namespace korva::platform::log
