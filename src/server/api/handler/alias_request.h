// AliasRequest: the body of the look-up of entry identifiers by one attribute value; and
// AliasResponse, its answer, the identifiers of every entry found.
//
// The server reads the request with `UnmarshalJSON` (the body as received) or, inside the JSON
// record layer, `ReadJSON`: unknown keys are skipped, an absent key gives the empty text, and
// the attribute name is lower-cased. The answer's identifiers check their entry kinds when
// read (server/core/entry/type.h).
//
// Plain values; any thread may read one, one at a time may change it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/core/entry/ids.h"

namespace korva::server::api::handler {

struct AliasRequest {
  std::string AliasAttribute;
  std::string AliasValue;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("aliasAttribute", &AliasRequest::AliasAttribute),
                      json::Member("aliasValue", &AliasRequest::AliasValue)};
  }

  // Reads a body; one that is not JSON, not an object, or has a member of the wrong kind fails
  // with "failed to unmarshal alias request: " and the body as received, and leaves the
  // request as it was.
  platform::Error UnmarshalJSON(std::string_view body);

  // Never fails.
  platform::Error WriteJSON(platform::json::Writer& out) const {
    return platform::json::WriteRecord(out, *this);
  }
  // As `UnmarshalJSON`; the refusal quotes the document in its written JSON form.
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const AliasRequest&, const AliasRequest&) = default;

 private:
  platform::Error ReadDocument(const platform::json::Document& document, std::string_view body);
};

using AliasResponse = std::vector<core::entry::IDs>;

}  // namespace korva::server::api::handler
