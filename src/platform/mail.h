// Internet messages (RFC 5322), read strictly: header fields up to the first empty line, then
// the body.
//
// Lines end with CRLF or a bare LF. A header field is a name of printable ASCII characters
// other than the colon, a colon and a value; a line that begins with a blank or a tab folds
// the field before it. The header must be closed by an empty line, even when no body follows,
// so that a template cut short is not taken for a whole one. Refused: the empty text, a line
// that is no header field, a fold with no field before it, and control characters other than
// the tab in a header line (a bare CR, a NUL...). The body is taken byte for byte.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace korva::platform::mail {

struct HeaderField {
  std::string name;   // as written
  std::string value;  // unfolded (the line breaks of folding removed), without outer blanks
};

struct Message {
  std::vector<HeaderField> header;  // in the order of the text
  std::string body;
};

// Errors name the line where the header goes wrong.
Result<Message> ReadMessage(std::string_view text);

}  // namespace korva::platform::mail
