#include "platform/xml.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <type_traits>

#include <fmt/format.h>

namespace korva::platform::xml {
namespace {

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// What the element handlers track while the text is read.
struct Progress {
  XML_Parser parser = nullptr;
  int depth = 0;
  bool first_element_read = false;
};

void StartElement(void* data, const XML_Char* /*name*/, const XML_Char** /*attributes*/) {
  ++static_cast<Progress*>(data)->depth;
}

void EndElement(void* data, const XML_Char* /*name*/) {
  auto* progress = static_cast<Progress*>(data);
  if (--progress->depth == 0) {
    // The first element is complete: stop before anything after it is read.
    progress->first_element_read = true;
    XML_StopParser(progress->parser, XML_FALSE);
  }
}

Error SyntaxError(XML_Parser parser) {
  return Error::New(
      fmt::format("XML syntax error on line {}, column {}: {}", XML_GetCurrentLineNumber(parser),
                  XML_GetCurrentColumnNumber(parser), XML_ErrorString(XML_GetErrorCode(parser))));
}

}  // namespace

Error CheckFirstElement(std::string_view text) {
  const Parser parser(XML_ParserCreate(nullptr));
  if (!parser) {
    return Error::New("XML: cannot make a parser");
  }
  Progress progress{.parser = parser.get()};
  XML_SetUserData(parser.get(), &progress);
  XML_SetElementHandler(parser.get(), StartElement, EndElement);

  // expat takes lengths as int; a longer text goes in pieces.
  constexpr std::size_t kPiece = INT_MAX / 2;
  do {
    const std::size_t length = std::min(text.size(), kPiece);
    const bool last = length == text.size();
    const XML_Status status =
        XML_Parse(parser.get(), text.data(), static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
    if (progress.first_element_read) {
      return {};
    }
    if (status != XML_STATUS_OK) {
      return SyntaxError(parser.get());
    }
    text.remove_prefix(length);
  } while (!text.empty());
  // A final piece without an element is refused by expat itself; this is not reached.
  return Error::New("XML: the text holds no element");
}

}  // namespace korva::platform::xml
