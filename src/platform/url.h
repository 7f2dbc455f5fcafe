// URL references as RFC 3986 defines them, read with uriparser.
//
// A reference is an absolute URL ("https://user@host:8443/path?query#fragment") or a relative
// reference ("path", "/path", "//host/path", "?query", "#fragment", the empty text). Reading is
// strict: a character the RFC does not allow where it stands (a blank, a byte outside ASCII, a
// percent sign not followed by two hexadecimal digits, a port that is not digits) refuses the
// text. The error says where the reference stops being valid and never quotes the text, which
// may carry a password in its user information.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::platform::url {

// The parts of one reference, each as written (percent escapes are kept); a part that is not
// there is empty.
struct Reference {
  std::string scheme;     // without its ":"
  std::string user_info;  // without its "@"
  std::string host;       // an IP literal without its square brackets
  std::string port;
  std::string path;      // with its leading "/" where it has one
  std::string query;     // without its "?"
  std::string fragment;  // without its "#"
};

Result<Reference> ParseReference(std::string_view text);

}  // namespace korva::platform::url
