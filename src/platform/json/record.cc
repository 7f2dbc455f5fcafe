#include "platform/json/record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korva::platform::json {
namespace {

// Deeper nesting than this is refused before it can exhaust the stack of a reader or writer.
constexpr int kMaxDepth = 10'000;

struct TooDeep {};

// Where the reader's syntax errors begin to quote the token they stopped in.
constexpr std::string_view kLastRead = "; last read: ";

// The next unit of `text` folded for key matching.
char32_t NextFolded(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) {
    text.remove_prefix(1);
    return (lead >= 'A' && lead <= 'Z') ? static_cast<char32_t>(lead + ('a' - 'A')) : lead;
  }
  // Only two code points outside ASCII fold onto ASCII letters: U+212A KELVIN SIGN onto "k"
  // and U+017F LATIN SMALL LETTER LONG S onto "s". Anything else matches no declared key.
  if (text.starts_with("\u212a")) {
    text.remove_prefix(3);
    return 'k';
  }
  if (text.starts_with("\u017f")) {
    text.remove_prefix(2);
    return 's';
  }
  // Any other byte stands for itself, apart from every ASCII letter.
  text.remove_prefix(1);
  return 0x110000 + lead;
}

// The deepest nesting of arrays and objects in `text`, counted over its brackets outside
// strings. No element of a text that parses, nor of any part of a text that the reader takes
// before it stops at a fault, lies deeper than this.
int BracketDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote among them
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

platform::Result<Document> Parse(std::string_view text) {
  const Document::parser_callback_t limit_depth = [](int depth, Document::parse_event_t,
                                                     Document&) {
    if (depth > kMaxDepth) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    // The reader that checks the depth as it goes is the slower one, and only a text with
    // enough brackets can need it.
    if (BracketDepth(text) <= kMaxDepth) {
      return Document::parse(text.begin(), text.end());
    }
    return Document::parse(text.begin(), text.end(), limit_depth);
  } catch (const Document::parse_error& error) {
    // The library's text after its "[json.exception...] " prefix, without the token it stopped
    // in ("; last read: '...'" and what follows): that may be part of a password or a token,
    // and the error says where and why, never what it read.
    std::string_view reason = error.what();
    reason.remove_prefix(reason.find(' ') + 1);
    reason = reason.substr(0, reason.find(kLastRead));
    return platform::Fail(
        platform::Error::New(fmt::format("invalid JSON at byte {}: {}", error.byte, reason)));
  } catch (const Document::out_of_range& error) {
    // A number too large for a double ("1e400").
    return platform::Fail(platform::Error::New(fmt::format(
        "invalid JSON: {}",
        std::string_view(error.what()).substr(std::string_view(error.what()).find(' ') + 1))));
  } catch (const TooDeep&) {
    return platform::Fail(
        platform::Error::New(fmt::format("invalid JSON: nested deeper than {} levels", kMaxDepth)));
  }
}

platform::Error WriteDocument(Writer& out, const Document& document) {
  switch (document.type()) {
    case Document::value_t::null:
    case Document::value_t::discarded:
      out.Null();
      return {};
    case Document::value_t::boolean:
      out.Bool(document.get<bool>());
      return {};
    case Document::value_t::number_integer:
      out.Int(document.get<std::int64_t>());
      return {};
    case Document::value_t::number_unsigned:
      out.Uint(document.get<std::uint64_t>());
      return {};
    case Document::value_t::number_float:
      return out.Float(document.get<double>());
    case Document::value_t::string:
      out.String(document.get_ref<const std::string&>());
      return {};
    case Document::value_t::array:
      out.BeginArray();
      for (const Document& element : document) {
        if (platform::Error error = WriteDocument(out, element)) {
          return error;
        }
      }
      out.EndArray();
      return {};
    case Document::value_t::object:
      out.BeginObject();
      for (const auto& [key, element] : document.items()) {
        out.Key(key);
        if (platform::Error error = WriteDocument(out, element)) {
          return error;
        }
      }
      out.EndObject();
      return {};
    case Document::value_t::binary:
      break;
  }
  return platform::Error::New("json: unsupported value: binary");
}

std::string_view KindName(const Document& document) {
  switch (document.type()) {
    case Document::value_t::null:
      return "null";
    case Document::value_t::boolean:
      return "bool";
    case Document::value_t::number_integer:
    case Document::value_t::number_unsigned:
    case Document::value_t::number_float:
      return "number";
    case Document::value_t::string:
      return "string";
    case Document::value_t::array:
      return "array";
    case Document::value_t::object:
      return "object";
    default:
      return "value";
  }
}

bool KeyMatches(std::string_view input, std::string_view declared) {
  while (!input.empty() && !declared.empty()) {
    if (NextFolded(input) != NextFolded(declared)) {
      return false;
    }
  }
  return input.empty() && declared.empty();
}

bool IsTypeMismatch(const platform::Error& error) {
  // The layer makes its refusals without a cause, so one with a cause only wraps a refusal.
  return error.As<TypeMismatch>() != nullptr && !error.Cause() && error.Joined().empty();
}

namespace detail {

std::string MemberPath(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

platform::Error Mismatch(std::string text) {
  return platform::Error::Make(TypeMismatch{}, std::move(text));
}

platform::Error TypeError(const Document& found, std::string_view expected, std::string_view path) {
  if (path.empty()) {
    return Mismatch(
        fmt::format("json: cannot unmarshal {} into value of type {}", KindName(found), expected));
  }
  return Mismatch(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}",
                              KindName(found), path, expected));
}

}  // namespace detail

platform::Error Codec<platform::Time>::Write(Writer& out, const platform::Time& value) {
  platform::Result<std::string> text = value.ToRFC3339();
  if (!text) {
    return text.error();
  }
  out.String(*text);
  return {};
}

platform::Error Codec<platform::Time>::Read(const Document& document, platform::Time& value,
                                            std::string_view path) {
  if (document.is_null()) {
    return {};
  }
  if (!document.is_string()) {
    return detail::TypeError(document, "time", path);
  }
  platform::Result<platform::Time> parsed = ParseRFC3339(document.get_ref<const std::string&>());
  if (!parsed) {
    return parsed.error();
  }
  value = *parsed;
  return {};
}

}  // namespace korva::platform::json
