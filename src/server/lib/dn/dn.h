// Distinguished names: the model, the reader, and the one normal form in which the system sends
// and compares names.
//
// `Parse` reads the string form of RFC 4514 as directory servers and administrators write it:
// blanks around types, values and separators are dropped, ";" separates RDNs like ",", a value
// may be "#" and the hexadecimal form of one BER element, and any byte may be escaped as a
// backslash and two hexadecimal digits. A text of nothing but white space is the empty name.
// No type is checked against a schema: any text is a type, an OID included.
//
// `NormalForm` prints a name so that equal names print equal texts: types folded to lower case,
// values keeping their case, special characters escaped with a backslash, every byte outside
// 0x20 to 0x7E as a backslash and two lower-case hexadecimal digits, the pairs of a
// multi-valued RDN sorted in byte order and joined with "+", RDNs joined with "," without
// blanks, the empty name as "". Parsing a normal form and printing it again gives the same
// text.
//
// Plain values and pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace korva::server::lib::dn {

// One attribute type and its value, as read: escapes resolved, the type not yet folded.
struct AttributeTypeAndValue {
  std::string Type;
  // Any bytes; a "#" value holds the content octets of its BER element.
  std::string Value;

  friend bool operator==(const AttributeTypeAndValue&, const AttributeTypeAndValue&) = default;
};

// One or more pairs, in their written order.
struct RelativeDN {
  std::vector<AttributeTypeAndValue> Attributes;

  friend bool operator==(const RelativeDN&, const RelativeDN&) = default;
};

// The RDNs in their written order, from the entry itself to the top; the empty name has none.
struct DN {
  std::vector<RelativeDN> RDNs;

  friend bool operator==(const DN&, const DN&) = default;
};

// Reads `text` as a distinguished name. Fails, with the reader's message, on a separator or
// the end of the text before a pair's "=", on an unescaped NUL, double quote, "<" or ">", on a
// broken escape, and on a "#" value that is not one whole BER element in hexadecimal.
platform::Result<DN> Parse(std::string_view text);

// The normal form of `name`.
std::string NormalForm(const DN& name);

// `text` read by `Parse` and printed in normal form.
platform::Result<std::string> Normalize(std::string_view text);

}  // namespace korva::server::lib::dn
