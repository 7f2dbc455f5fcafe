/*
 * Accepts or refuses a text by the XML syntax of its first element.
 */
#include "server/core/setting/system/xml.h"

#include "platform/xml.h"

namespace korva::server::core::setting::system {

platform::Error XML::Check(std::string_view text) {
  // A text that passes must come out of Wrap as no error.
  return platform::Error::Wrap("not a valid xml syntax", platform::xml::CheckFirstElement(text));
}

}  // namespace korva::server::core::setting::system
