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
// On the server, `BindEntry` binds the parameter to the stored record of the entry it names
// (entry_binding.cc): the binding state that it fills (`requester`, `ids`, `entry`, `typ`) and
// `AllowNoEntry`, which the handler sets before, never travel.
//
// Plain values; any thread may read one, one at a time may change it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/api/handler/dn_parameter.h"
#include "server/api/handler/requester.h"
#include "server/core/entry/entitier.h"
#include "server/core/entry/ids.h"
#include "server/core/entry/type.h"

namespace korva::server::api::handler {

class RequestContext;

struct IDsParameter {
  DNParameter DN;
  std::string EntryUUID;
  std::string PrimaryID;
  std::string UniqueID;
  // Set before binding: a missing entry is not a failure.
  bool AllowNoEntry = false;
  // Filled by binding.
  Requester requester;
  core::entry::IDs ids;
  std::shared_ptr<const core::entry::Entitier> entry;
  core::entry::Type typ;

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

  // Looks the entry of `kind` ("user", "group" or "ou") up in the request's store of that kind
  // and keeps the record found, here and in the request's entry map. Errors: HTTP 400 "require
  // id information" without identifiers; HTTP 404 "target entry is not found: %s" when the
  // store holds no such entry, unless `AllowNoEntry` (then a Warn line and no record); any
  // other store failure unchanged, after a failure record is saved in the history store; HTTP
  // 500 when the request lacks the store or the entry map, or for another kind.
  platform::Error BindEntry(const RequestContext& context, const core::entry::Type& kind);
  // The record found by binding, or none.
  const std::shared_ptr<const core::entry::Entitier>& GetEntry() const { return entry; }
  // "type" (the bound kind), "id" (""), "dn" (normal form), "entryUUID", "primaryID" and
  // "uniqueID", each present even when empty.
  std::map<std::string, std::string> ToIDsMap() const;

  friend bool operator==(const IDsParameter&, const IDsParameter&) = default;
};

struct IDsRequest {
  IDsParameter IDs;

  platform::Error Validate() const { return IDs.Validate(); }
  platform::Error BindEntry(const RequestContext& context, const core::entry::Type& kind) {
    return IDs.BindEntry(context, kind);
  }
  const std::shared_ptr<const core::entry::Entitier>& GetEntry() const { return IDs.GetEntry(); }
  std::map<std::string, std::string> ToIDsMap() const { return IDs.ToIDsMap(); }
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
