// Escaping of values in LDAP search filters (RFC 4515): "*", "(", ")", "\" and NUL become a
// backslash and the byte's two lower-case hexadecimal digits, so that a value always matches
// as the literal text it is. Every other byte, UTF-8 included, stays as it is.
//
// A pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korva::platform::ldap {

std::string EscapeFilter(std::string_view value);

}  // namespace korva::platform::ldap
