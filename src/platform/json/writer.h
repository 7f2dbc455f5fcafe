// Writer: builds one JSON text, value by value, in the form every body of the system takes.
//
// Texts are escaped the way the identity-management server's own encoder does it: the quote,
// the backslash and control characters escaped, "<", ">" and "&" written as \u003c, \u003e and
// \u0026, U+2028 and U+2029 as \u2028 and \u2029, and bytes that are not UTF-8 as \ufffd.
// Numbers with a fraction are written in the shortest form that reads back the same, in plain
// notation from 1e-6 up to 1e21 and in exponent notation ("1e+21", "1e-7") outside.
//
// A Writer is a single-threaded builder; make one per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace korva::platform::json {

// Whether "<", ">" and "&" are written as \u003c, \u003e and \u0026 (the default of every
// body) or kept as they are (a record that writes its own text without that escaping).
enum class HTMLEscape { kEscape, kKeep };

class Writer {
 public:
  explicit Writer(HTMLEscape html = HTMLEscape::kEscape) : html_(html) {
    out_.reserve(kUsualLength);
  }

  void Null();
  void Bool(bool value);
  void Int(std::int64_t value);
  void Uint(std::uint64_t value);
  // NaN and infinities have no JSON form.
  platform::Error Float(double value);
  // A 32-bit number in the shortest form that reads back as the same 32-bit number ("0.1").
  platform::Error Float32(float value);
  void String(std::string_view text);
  // Inserts a JSON text that is already well formed, as one value.
  void Raw(std::string_view json_text);

  void BeginObject();
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  // Most texts, request bodies and log lines among them, fit in this many bytes: the text then
  // takes one allocation.
  static constexpr std::size_t kUsualLength = 256;

  void BeforeValue();

  std::string out_;
  // Per open object or array: whether a member was written yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
  HTMLEscape html_;
};

// Appends `text` as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view text, HTMLEscape html = HTMLEscape::kEscape);

// The short escape of a quote, a backslash, a line feed, a carriage return or a tab: a backslash
// and the character or its letter; empty for any other character. JSON strings and the
// logger's quoted text both use these.
std::string_view ShortEscape(char32_t character);

}  // namespace korva::platform::json
