/*
 * Splits a message into header fields and body in one pass over the text. ReadMessage cuts one
 * line at a time off the front, and each line either ends the header, continues the last field or
 * begins a new one. The first bad line ends the reading with an error, and what is left after the
 * empty line becomes the body.
 */
#include "platform/mail.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/parse.h"

namespace korva::platform::mail {
namespace {

constexpr std::string_view kBlanks = " \t";

bool IsFieldNameCharacter(char character) {
  // Bytes above ASCII fail here whether char is signed or not: they are either negative or above
  // 0x7f.
  return character > ' ' && character < 0x7f && character != ':';
}

// Control characters other than the tab, and DEL; bytes above ASCII are text (RFC 6532).
bool IsControl(char character) {
  const auto byte = static_cast<unsigned char>(character);
  return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

Error LineError(int line, std::string_view what) {
  return Error::New(fmt::format("mail: line {} {}", line, what));
}

}  // namespace

Result<Message> ReadMessage(std::string_view text) {
  if (text.empty()) {
    return Fail(Error::New("mail: the message is empty"));
  }
  Message message;
  int line_number = 0;
  while (true) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      return Fail(Error::New("mail: the header is not closed by an empty line"));
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++line_number;
    // Removes one CR at most; a second one stays and is refused below as a control character.
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.empty()) {
      break;
    }
    if (std::any_of(line.begin(), line.end(), IsControl)) {
      return Fail(LineError(line_number, "holds a control character"));
    }
    // A line of blanks alone also counts as a fold, not as the end of the header.
    if (kBlanks.find(line.front()) != std::string_view::npos) {
      if (message.header.empty()) {
        return Fail(LineError(line_number, "folds a header field that does not begin before it"));
      }
      // Unfolding drops the line break and keeps the blanks that begin the next line.
      HeaderField& field = message.header.back();
      // With value `a` and a next line of a tab and `b`, the value becomes `a`, tab, `b`. The
      // trimmed view points into a temporary, so it is copied within the same statement.
      field.value = std::string(TrimBlanks(field.value + std::string(line)));
      continue;
    }
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    if (colon == std::string_view::npos || name.empty() ||
        !std::all_of(name.begin(), name.end(), IsFieldNameCharacter)) {
      return Fail(LineError(line_number, "is not a header field"));
    }
    message.header.push_back(HeaderField{.name = std::string(name),
                                         .value = std::string(TrimBlanks(line.substr(colon + 1)))});
  }
  message.body = std::string(text);
  return message;
}

}  // namespace korva::platform::mail
