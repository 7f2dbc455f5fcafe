// IDsParameter: the part of a request that names one directory entry: its distinguished name
// (in normal form), entry UUID, primary ID and unique ID, at least one of them set.
// IDsRequest: a request that consists of nothing else (the GET and DELETE requests on one
// user, group or organisational unit).
//
// The client builds them from the caller's identifiers with `MakeIDsParameter` and
// `MakeIDsRequest` and writes them as JSON: exactly the keys "dn", "entryUUID", "primaryID"
// and "uniqueID", in this order, each written also when empty. A record that embeds the
// parameter writes these keys first, in its own object. The JSON readers are the server's: they
// normalise the name and refuse a parameter without any identifier.
//
// Plain values; any thread may read one, one at a time may change it.
#pragma once

#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/api/handler/dn_parameter.h"
#include "server/core/entry/ids.h"

namespace korva::server::api::handler {

struct IDsParameter {
  DNParameter DN;
  std::string EntryUUID;
  std::string PrimaryID;
  std::string UniqueID;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("dn", &IDsParameter::DN),
                      json::Member("entryUUID", &IDsParameter::EntryUUID),
                      json::Member("primaryID", &IDsParameter::PrimaryID),
                      json::Member("uniqueID", &IDsParameter::UniqueID)};
  }

  // Fails when the normal-form name and the three other identifiers are all empty. Nothing
  // else is tested.
  platform::Error Validate() const;

  platform::Error WriteJSON(platform::json::Writer& out) const {
    return platform::json::WriteRecord(out, *this);
  }
  // Reads the four identifiers from one JSON object (other keys skipped, the name normalised),
  // then validates them. On failure the parameter is left as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null body reaches the validation, which refuses it.
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const IDsParameter&, const IDsParameter&) = default;
};

struct IDsRequest {
  IDsParameter IDs;

  platform::Error Validate() const { return IDs.Validate(); }
  platform::Error WriteJSON(platform::json::Writer& out) const { return IDs.WriteJSON(out); }
  platform::Error ReadJSON(const platform::json::Document& document) {
    return IDs.ReadJSON(document);
  }
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const IDsRequest&, const IDsRequest&) = default;
};

// The identifying part for `ids`: its name normalised, its entry UUID, primary ID and unique ID
// as given; the kind and the server's own identifier are dropped. Fails, so that nothing
// half-made is sent, with "failed to make dn parameter: ..." when the name does not read and
// with "failed to validate: ..." when no identifier is set (a name of only white space counts
// as none).
platform::Result<IDsParameter> MakeIDsParameter(core::entry::IDs ids);

// The request holding `MakeIDsParameter(ids)`, failing with its error unchanged.
platform::Result<IDsRequest> MakeIDsRequest(const core::entry::IDs& ids);

}  // namespace korva::server::api::handler
