#include "platform/json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace korva::platform::json {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned value) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xFu]);
  }
}

// The shortest text that reads back as `value` at its own precision, in plain notation from 1e-6
// up to 1e21 and in exponent notation outside.
template <typename F>
std::string ShortestNumber(F value) {
  const F magnitude = std::fabs(value);
  // Zero is excluded because it lies below 1e-6 and would otherwise be written with an exponent.
  const bool exponent = magnitude != 0 && (magnitude < F(1e-6) || magnitude >= F(1e21));
  std::array<char, 32> buffer{};
  const auto [end, status] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer.data(), end);
  if (exponent) {
    // "1e-07" reads better as "1e-7"; the sign of the exponent stays.
    const std::size_t e = text.find('e');
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0') {
      text.erase(e + 2, 1);
    }
  }
  return text;
}

// A byte that stands for itself in a JSON string whatever the HTML choice: printable ASCII
// other than the quote, the backslash and the three HTML characters.
bool IsPlainByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

std::string_view ShortEscape(char32_t character) {
  switch (character) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

void AppendQuoted(std::string& out, std::string_view text, HTMLEscape html) {
  out.push_back('"');
  while (!text.empty()) {
    // Runs of plain bytes, most of any text, go over whole.
    const auto* const plain = std::ranges::find_if_not(text, IsPlainByte);
    const auto run = static_cast<std::size_t>(plain - text.begin());
    out.append(text.substr(0, run));
    text.remove_prefix(run);
    if (text.empty()) {
      break;
    }
    const utf8::Rune rune = utf8::DecodeRune(text);
    const char32_t code_point = rune.code_point;
    const std::size_t length = rune.size;
    if (code_point == utf8::kReplacementCharacter && length == 1) {
      out.append("\\ufffd");  // a byte that is not UTF-8 (a real U+FFFD takes three)
      text.remove_prefix(1);
      continue;
    }
    if (const std::string_view escape = ShortEscape(code_point); !escape.empty()) {
      out.append(escape);
      text.remove_prefix(length);
      continue;
    }
    if (html == HTMLEscape::kKeep &&
        (code_point == '<' || code_point == '>' || code_point == '&')) {
      out.push_back(static_cast<char>(code_point));
      text.remove_prefix(length);
      continue;
    }
    switch (code_point) {
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        AppendUnicodeEscape(out, static_cast<unsigned>(code_point));
        break;
      default:
        if (code_point < 0x20) {
          AppendUnicodeEscape(out, static_cast<unsigned>(code_point));
        } else {
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  out.push_back('"');
}

// After a key there is nothing to separate, since `Key` wrote any comma itself. For 1 and 2 in an
// array, the first call only sets the flag and the second adds the comma, giving [1,2]. At the top
// level no flag exists and nothing is written.
void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) {
      out_.push_back(',');
    }
    has_member_.back() = true;
  }
}

void Writer::Null() {
  BeforeValue();
  out_.append("null");
}

void Writer::Bool(bool value) {
  BeforeValue();
  out_.append(value ? "true" : "false");
}

void Writer::Int(std::int64_t value) {
  BeforeValue();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::Uint(std::uint64_t value) {
  BeforeValue();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

platform::Error Writer::Float(double value) {
  // JSON has no form for NaN or infinity. Refusing before `BeforeValue` leaves the text and the
  // comma state untouched.
  if (std::isnan(value) || std::isinf(value)) {
    return platform::Error::New(fmt::format("unsupported value: {}", value));
  }
  BeforeValue();
  out_.append(ShortestNumber(value));
  return {};
}

platform::Error Writer::Float32(float value) {
  if (std::isnan(value) || std::isinf(value)) {
    return platform::Error::New(fmt::format("unsupported value: {}", value));
  }
  BeforeValue();
  out_.append(ShortestNumber(value));
  return {};
}

void Writer::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(out_, text, html_);
}

// The text goes in unescaped and unchecked, so it must be one complete JSON value for the output
// to stay valid.
void Writer::Raw(std::string_view json_text) {
  BeforeValue();
  out_.append(json_text);
}

void Writer::BeginObject() {
  // Must run before the push, so that the comma and flag belong to the enclosing container.
  BeforeValue();
  out_.push_back('{');
  has_member_.push_back(false);
}

void Writer::Key(std::string_view key) {
  // Needs an open object, as `back()` on an empty stack is undefined.
  if (has_member_.back()) {
    out_.push_back(',');
  }
  has_member_.back() = true;
  AppendQuoted(out_, key, html_);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::EndObject() {
  has_member_.pop_back();
  out_.push_back('}');
}

void Writer::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  has_member_.push_back(false);
}

void Writer::EndArray() {
  has_member_.pop_back();
  out_.push_back(']');
}

}  // namespace korva::platform::json
