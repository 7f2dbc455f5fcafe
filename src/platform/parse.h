// Parsers of the plain value texts that settings, command-line options and header fields share:
// truth values and decimal integers, and the trimming of the blanks around a value. Each error
// names what was expected and quotes the text, in the manner of `ParseDuration`.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error.h"

namespace korva::platform {

// "1", "t", "T", "TRUE", "true", "True" are true; "0", "f", "F", "FALSE", "false", "False" are
// false; any other text fails.
Result<bool> ParseBool(std::string_view text);

// An optional sign and one or more decimal digits, within the range of a signed 64-bit integer.
Result<std::int64_t> ParseInt64(std::string_view text);

// `text` without the spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace korva::platform
