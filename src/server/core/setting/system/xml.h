// XML: a settings text that holds an XML document, such as the identity provider's SAML
// metadata.
//
// Reading from JSON refuses a text whose first element, and what comes before it, is not well
// formed XML 1.0, with "not a valid xml syntax: " and the XML reader's error; what follows the
// first element is not examined (see checked_text.h for the rest). `ToValue` gives the text.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "server/core/setting/system/checked_text.h"

namespace korva::server::core::setting::system {

class XML : public CheckedText<XML> {
 public:
  using CheckedText::CheckedText;

  const std::string& ToValue() const { return String(); }

  static platform::Error Check(std::string_view text);
};

}  // namespace korva::server::core::setting::system
