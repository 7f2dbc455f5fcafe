// ExclusionRequest: the body of the exclusion requests: the identifying part of the entry
// (written first, in place) and the exclusion mark to set, true, false, or none (written as
// null).
//
// The client builds one from `MakeIDsParameter`; the server reads it with `ReadJSON`, which
// normalises and validates the identifying part and skips unknown keys.
//
// A plain value; any thread may read one, one at a time may change it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/api/handler/ids_parameter.h"

namespace korva::server::api::handler {

struct ExclusionRequest {
  IDsParameter IDs;
  std::optional<bool> Exclusion;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Embed(&ExclusionRequest::IDs),
                      json::Member("exclusion", &ExclusionRequest::Exclusion)};
  }

  // The validation of the identifying part.
  platform::Error Validate() const { return IDs.Validate(); }
  // The binding of the identifying part (ids_parameter.h).
  platform::Error BindEntry(const RequestContext& context, const core::entry::Type& kind) {
    return IDs.BindEntry(context, kind);
  }
  const std::shared_ptr<const core::entry::Entitier>& GetEntry() const { return IDs.GetEntry(); }
  std::map<std::string, std::string> ToIDsMap() const { return IDs.ToIDsMap(); }

  // Never fails.
  platform::Error WriteJSON(platform::json::Writer& out) const {
    return platform::json::WriteRecord(out, *this);
  }
  // Reads the identifying part ("failed to unmarshal ids: ..."), then "exclusion"
  // ("failed to unmarshal alias: ..."), where null and an absent key give no value. On failure
  // the request is left as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null body reaches the identifying part's validation, which refuses it.
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const ExclusionRequest&, const ExclusionRequest&) = default;
};

}  // namespace korva::server::api::handler
