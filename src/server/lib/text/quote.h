// Quoting a text for a message: between double quotes, with whatever would not show escaped,
// so that a refused value reads unambiguously in an error text.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korva::server::lib::text {

// `text` between double quotes, with the quote, the backslash and whatever would not show
// (control and format characters, separators other than the blank, bytes that are not UTF-8)
// escaped, as in "a\tb\x80\u200b".
std::string Quote(std::string_view text);

}  // namespace korva::server::lib::text
