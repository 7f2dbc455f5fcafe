// Escaping of values in LDAP search filters (RFC 4515): "*", "(", ")", "\" and NUL become a
// backslash and the byte's two lower-case hexadecimal digits, so that a value always matches
// as the literal text it is. Every other byte, UTF-8 included, stays as it is.
//
// The escaper is a table built once, on first use; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/replacer.h"

namespace korva::platform::ldap {

// The five pairs of the escaping, one per special byte.
const platform::Replacer& FilterValueEscaper();

std::string EscapeFilter(std::string_view value);

}  // namespace korva::platform::ldap
