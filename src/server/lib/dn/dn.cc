#include "server/lib/dn/dn.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "server/lib/dn/ber.h"
#include "server/lib/text/unicode.h"
#include "platform/utf8.h"

namespace korva::server::lib::dn {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// What a byte means to the reader and the printer, one bit per question.
enum ByteClass : unsigned char {
  // Ends a type, a value or an RDN, or escapes the next byte, while scanning a name.
  kStructural = 1,
  // Cannot be copied as it is while decoding a type or value: a backslash, NUL, a double
  // quote, "<", ">", or the lead of a sequence that must be checked as UTF-8.
  kDecodeAttention = 2,
  // Must be escaped anywhere in a printed type or value.
  kEscaped = 4,
};

constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (const char c : std::string_view("\\=,;+")) {
    classes[static_cast<unsigned char>(c)] |= kStructural;
  }
  for (const char c : std::string_view("\\\"<>\0", 5)) {
    classes[static_cast<unsigned char>(c)] |= kDecodeAttention;
  }
  for (const char c : std::string_view("\"+,;<>\\")) {
    classes[static_cast<unsigned char>(c)] |= kEscaped;
  }
  for (std::size_t byte = 0; byte < classes.size(); ++byte) {
    if (byte >= 0x80) {
      classes[byte] |= kDecodeAttention;
    }
    if (byte < 0x20 || byte > 0x7E) {
      classes[byte] |= kEscaped;
    }
  }
  return classes;
}();

bool Is(char c, ByteClass byte_class) {
  return (kByteClasses[static_cast<unsigned char>(c)] & byte_class) != 0;
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  return -1;
}

// Characters that a backslash stands before as themselves.
bool IsEscapable(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
      return true;
    default:
      return false;
  }
}

// Up to `count` whole characters from the start of `text`, for messages.
std::string_view LeadingCharacters(std::string_view text, int count) {
  std::size_t size = 0;
  for (; count > 0 && size < text.size(); --count) {
    size += platform::utf8::DecodeRune(text.substr(size)).size;
  }
  return text.substr(0, size);
}

// `piece` without the spaces at both ends; a trailing space stays when it was escaped, that is
// when what precedes it ends in an odd number of backslashes.
std::string_view TrimSpaces(std::string_view piece) {
  const std::size_t begin = piece.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    return {};
  }
  std::size_t end = piece.find_last_not_of(' ') + 1;
  std::size_t backslashes = 0;
  while (backslashes < end - begin && piece[end - 1 - backslashes] == '\\') {
    ++backslashes;
  }
  if (end < piece.size() && backslashes % 2 == 1) {
    ++end;
  }
  return piece.substr(begin, end - begin);
}

// Appends the type or value that `piece` spells: spaces at both ends dropped, escapes
// resolved, bytes that are not UTF-8 read as U+FFFD.
platform::Error AppendDecodedText(std::string_view piece, std::string& out) {
  const std::string_view trimmed = TrimSpaces(piece);
  std::size_t i = 0;
  while (i < trimmed.size()) {
    // Copy the run of bytes that stand for themselves at once.
    std::size_t run_end = i;
    while (run_end < trimmed.size() && !Is(trimmed[run_end], kDecodeAttention)) {
      ++run_end;
    }
    out.append(trimmed.substr(i, run_end - i));
    i = run_end;
    if (i == trimmed.size()) {
      break;
    }
    const char c = trimmed[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const platform::utf8::Rune rune = platform::utf8::DecodeRune(trimmed.substr(i));
      if (rune.size == 1) {
        platform::utf8::AppendRune(out, platform::utf8::kReplacementCharacter);
      } else {
        out.append(trimmed.substr(i, rune.size));
      }
      i += rune.size;
      continue;
    }
    if (c == '\0') {
      return platform::Error::New("got unescaped NULL character");
    }
    if (c != '\\') {
      return platform::Error::New(fmt::format("got unescaped character: '{}'", c));
    }
    if (i + 1 == trimmed.size()) {
      return platform::Error::New(fmt::format("got corrupted escaped character: '{}'", trimmed));
    }
    if (IsEscapable(trimmed[i + 1])) {
      out.push_back(trimmed[i + 1]);
      i += 2;
      continue;
    }
    const int high = HexValue(trimmed[i + 1]);
    const int low = i + 2 < trimmed.size() ? HexValue(trimmed[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return platform::Error::New(fmt::format(
          "failed to decode escaped character: \"\\{}\" is neither a special character nor two "
          "hexadecimal digits",
          LeadingCharacters(trimmed.substr(i + 1), 2)));
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return {};
}

// Appends the content octets of the BER element whose hexadecimal form `digits` is.
platform::Error AppendDecodedBER(std::string_view digits, std::string& out) {
  constexpr std::string_view kContext = "failed to decode BER encoding";
  if (digits.size() % 2 != 0) {
    return platform::Error::New(fmt::format("{}: odd number of hexadecimal digits", kContext));
  }
  std::string encoding;
  encoding.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) {
      return platform::Error::New(fmt::format("{}: invalid hexadecimal digits \"{}\"", kContext,
                                              LeadingCharacters(digits.substr(i), 2)));
    }
    encoding.push_back(static_cast<char>(high * 16 + low));
  }
  const platform::Result<std::string_view> content = BERContent(encoding);
  if (!content) {
    return platform::Error::Wrap(kContext, content.error());
  }
  out.append(*content);
  return {};
}

// Appends the value that `piece` spells: "#" and hexadecimal right after the "=", or text.
platform::Error AppendDecodedValue(std::string_view piece, std::string& out) {
  if (piece.starts_with('#')) {
    return AppendDecodedBER(piece.substr(1), out);
  }
  return AppendDecodedText(piece, out);
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  out.push_back('\\');
  if (byte >= 0x20 && byte <= 0x7E) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xFu]);
  }
}

// Appends `bytes` escaped for the normal form; "=" is escaped in types only.
void AppendEscaped(std::string& out, std::string_view bytes, bool is_type) {
  if (bytes.empty()) {
    return;
  }
  // A space or "#" in front, and a space at the end, are escaped where they stand.
  std::size_t i = 0;
  if (bytes.front() == ' ' || bytes.front() == '#') {
    AppendEscapedByte(out, bytes.front());
    i = 1;
  }
  std::size_t end = bytes.size();
  const bool trailing_space = end > i && bytes.back() == ' ';
  if (trailing_space) {
    --end;
  }
  while (i < end) {
    // Copy the run of bytes that stand for themselves at once.
    std::size_t run_end = i;
    while (run_end < end && !Is(bytes[run_end], kEscaped) && !(is_type && bytes[run_end] == '=')) {
      ++run_end;
    }
    out.append(bytes.substr(i, run_end - i));
    if (run_end < end) {
      AppendEscapedByte(out, static_cast<unsigned char>(bytes[run_end]));
      ++run_end;
    }
    i = run_end;
  }
  if (trailing_space) {
    AppendEscapedByte(out, ' ');
  }
}

// `type` folded: ASCII capitals to small letters, any other character to the highest member
// of its simple case-folding class.
std::string FoldedType(std::string_view type) {
  std::string folded;
  folded.reserve(type.size());
  while (!type.empty()) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(type);
    if (rune.code_point < 0x80) {
      const auto c = static_cast<char>(rune.code_point);
      folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      platform::utf8::AppendRune(folded, text::HighestCaseFoldingPeer(rune.code_point));
    }
    type.remove_prefix(rune.size);
  }
  return folded;
}

void AppendPair(std::string& out, const AttributeTypeAndValue& pair) {
  const bool ascii =
      std::ranges::none_of(pair.Type, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii) {
    // Folding ASCII turns no byte into one that escaping treats differently, so the two are
    // done in one pass.
    const std::size_t type_begin = out.size();
    AppendEscaped(out, pair.Type, /*is_type=*/true);
    for (std::size_t i = type_begin; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') {
        out[i] = static_cast<char>(out[i] - 'A' + 'a');
      }
    }
  } else {
    AppendEscaped(out, FoldedType(pair.Type), /*is_type=*/true);
  }
  out.push_back('=');
  AppendEscaped(out, pair.Value, /*is_type=*/false);
}

}  // namespace

platform::Result<DN> Parse(std::string_view text) {
  DN name;
  if (text::IsOnlySpace(text)) {
    return name;
  }
  // Room for every RDN at once; a "," or ";" that turns out to be escaped only over-reserves.
  name.RDNs.reserve(1 + static_cast<std::size_t>(std::ranges::count_if(
                            text, [](char c) { return c == ',' || c == ';'; })));
  // The pair being read, made in place in the RDN being read.
  RelativeDN* rdn = &name.RDNs.emplace_back();
  AttributeTypeAndValue* pair = &rdn->Attributes.emplace_back();
  bool has_type = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!Is(c, kStructural)) {
      continue;
    }
    if (c == '\\') {
      ++i;  // the escaped byte never acts as a separator
    } else if (c == '=') {
      if (!has_type) {
        if (platform::Error error = AppendDecodedText(text.substr(start, i - start), pair->Type)) {
          return platform::Fail(std::move(error));
        }
        has_type = !pair->Type.empty();
        start = i + 1;
      }
    } else {
      if (!has_type) {
        return platform::Fail(platform::Error::New("incomplete type, value pair"));
      }
      if (platform::Error error = AppendDecodedValue(text.substr(start, i - start), pair->Value)) {
        return platform::Fail(std::move(error));
      }
      if (c != '+') {
        rdn = &name.RDNs.emplace_back();
      }
      pair = &rdn->Attributes.emplace_back();
      has_type = false;
      start = i + 1;
    }
  }
  if (!has_type) {
    return platform::Fail(platform::Error::New("DN ended with incomplete type, value pair"));
  }
  if (platform::Error error = AppendDecodedValue(text.substr(start), pair->Value)) {
    return platform::Fail(std::move(error));
  }
  return name;
}

std::string NormalForm(const DN& name) {
  std::size_t estimate = 0;
  for (const RelativeDN& rdn : name.RDNs) {
    for (const AttributeTypeAndValue& pair : rdn.Attributes) {
      estimate += pair.Type.size() + pair.Value.size() + 2;
    }
  }
  std::string out;
  out.reserve(estimate);
  for (const RelativeDN& rdn : name.RDNs) {
    if (&rdn != name.RDNs.data()) {
      out.push_back(',');
    }
    if (rdn.Attributes.size() == 1) {
      AppendPair(out, rdn.Attributes.front());
      continue;
    }
    std::vector<std::string> printed(rdn.Attributes.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
      AppendPair(printed[i], rdn.Attributes[i]);
    }
    std::ranges::sort(printed);
    for (const std::string& text : printed) {
      if (&text != printed.data()) {
        out.push_back('+');
      }
      out.append(text);
    }
  }
  return out;
}

platform::Result<std::string> Normalize(std::string_view text) {
  platform::Result<DN> name = Parse(text);
  if (!name) {
    return platform::Fail(name.error());
  }
  return NormalForm(*name);
}

}  // namespace korva::server::lib::dn
