// URL: a settings text that holds a URL reference (RFC 3986; relative references count), such
// as the address of the identity-federation client or the SAML service provider's root.
//
// Reading from JSON refuses a text that is not a reference with "not a valid url" (see
// checked_text.h for the rest). `ToValue` gives the parsed reference.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/url.h"
#include "server/core/setting/system/checked_text.h"

namespace korva::server::core::setting::system {

class URL : public CheckedText<URL> {
 public:
  using CheckedText::CheckedText;

  // The parsed reference; none, with an Error line "failed to parse as url" through the
  // default logger, for a text that does not parse (one set without reading it from JSON).
  std::optional<platform::url::Reference> ToValue() const;

  static platform::Error Check(std::string_view text);
};

}  // namespace korva::server::core::setting::system
