// The well-formedness check of XML 1.0 documents, read with expat.
//
// `CheckFirstElement` reads a text strictly as an XML 1.0 document up to the end of its first
// element: the prolog (declaration, comments, processing instructions, document type, blanks)
// and that element must be well formed; whatever follows the element is not read. Nothing is
// fetched: external entities and document types stay unresolved, and expat's own limits on
// entity expansion hold.
//
// Stateless; any thread.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace korva::platform::xml {

// Empty when the text holds a well-formed first element; otherwise expat's reason with its
// line and column, as in "XML syntax error on line 1, column 4: no element found" for a text
// of blanks.
Error CheckFirstElement(std::string_view text);

}  // namespace korva::platform::xml
