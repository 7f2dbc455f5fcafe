// Standard Base64 (RFC 4648, section 4): the alphabet A-Z a-z 0-9 + /, with "=" completing the
// last group: the text form of the agent's recovery files and of Basic credentials.
//
// Decoding is strict: every character outside the alphabet, and padding anywhere but at the
// end of the last group, fails with the offset of the offending byte. Carriage returns and line
// feeds are skipped, so that a file that an editor has given a line end still reads.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::platform {

// The Base64 text of `bytes`, padded to a multiple of four characters.
std::string EncodeBase64(std::string_view bytes);

// The bytes of a padded Base64 text.
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace korva::platform
