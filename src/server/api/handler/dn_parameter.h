// DNParameter: a distinguished name as requests carry it, always in normal form (see
// server/lib/dn/dn.h): the parsed name, when a text was parsed, and its normal-form text.
//
// The client makes one with `MakeDNParameter` and writes it as the JSON string of its normal
// form; the server reads it from JSON, which normalises every name it receives. A plain value;
// any thread may read it, one at a time may change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/lib/dn/dn.h"

namespace korva::server::api::handler {

class DNParameter {
 public:
  // No parsed name; the normal form is "".
  DNParameter() = default;

  // Reads `text` as a distinguished name and holds it and its normal form. On failure the
  // parameter is left as it was and the reader's error is returned as it is.
  platform::Error Parse(std::string_view text);

  // The normal-form text; "" when no name was parsed and for the empty name.
  const std::string& String() const { return normal_form_; }
  // The parsed name, or none when no text was ever parsed.
  const std::optional<lib::dn::DN>& Name() const { return name_; }

  // The normal-form text as a JSON string. Never fails.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  // A JSON string, parsed with `Parse`; null reads as the empty text, so as the empty name.
  // Anything else fails with "dn should be a string".
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const DNParameter&, const DNParameter&) = default;

 private:
  std::optional<lib::dn::DN> name_;
  std::string normal_form_;
};

// The empty text gives a parameter with no parsed name; any other text is parsed with `Parse`.
platform::Result<DNParameter> MakeDNParameter(std::string_view text);

}  // namespace korva::server::api::handler
