// Unicode character properties that the records' texts are compared and normalised by: white
// space, lower-casing and simple case folding. Bytes that are not UTF-8 read as U+FFFD (see
// platform/utf8.h).
//
// The tables behind these functions are built once, on first use, and never change; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace korva::server::lib::text {

// The Unicode White_Space property: tab, line feed, vertical tab, form feed, carriage return,
// space, U+0085, U+00A0 and the space separators of the other scripts.
bool IsSpace(char32_t code_point);

// Whether `text` holds nothing but white space (the empty text included).
bool IsOnlySpace(std::string_view text);

// `text` without the white space (`IsSpace`) at both ends.
std::string MakeCleanString(std::string_view text);

// Each character replaced by its simple lower-case mapping; a byte that is not UTF-8 becomes
// U+FFFD. A text of ASCII only changes nothing but its capitals.
std::string ToLower(std::string_view text);

// Whether the two texts are equal under simple case folding ("memberUid" and "MEMBERUID",
// "sn" and "SN"): character by character, each taken to its highest case-folding peer.
bool EqualFold(std::string_view a, std::string_view b);

// The member of the character's simple case-folding class with the highest code point: "ä" for
// "Ä" and "ä", U+212A KELVIN SIGN for "K", "k" and itself. A character without case is its own
// class.
char32_t HighestCaseFoldingPeer(char32_t code_point);

}  // namespace korva::server::lib::text
