// EntryRequest: the body that creates or updates a user, group or organisational unit: its
// distinguished name (in normal form), attributes, operational attributes, update time and the
// server's "force", "merge" and "exclusion" switches.
//
// The client fills one and writes it as it stands. The server reads it with `ReadJSON`, which
// is strict: a key that the record does not declare, at the top level or inside
// "operationalAttributes", refuses the body. The reader lower-cases the attribute names and
// puts the present time in UTC in place of a zero update time.
//
// A plain value; any thread may read one, one at a time may change it.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/time.h"
#include "server/api/handler/dn_parameter.h"
#include "server/api/handler/requester.h"
#include "server/core/entry/attribute.h"
#include "server/core/entry/operational_attribute.h"
#include "server/core/entry/type.h"

namespace korva::server::api::handler {

struct EntryRequest {
  DNParameter DN;
  core::entry::Attribute Attributes;
  core::entry::OperationalAttribute OperationalAttributes;
  platform::Time UpdatedAt;
  bool Force = false;
  bool Merge = false;
  bool Exclusion = false;
  // Never travels.
  Requester requester;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("dn", &EntryRequest::DN),
                      json::Member("attributes", &EntryRequest::Attributes),
                      json::Member("operationalAttributes", &EntryRequest::OperationalAttributes),
                      json::Member("updatedAt", &EntryRequest::UpdatedAt),
                      json::Member("force", &EntryRequest::Force),
                      json::Member("merge", &EntryRequest::Merge),
                      json::Member("exclusion", &EntryRequest::Exclusion)};
  }

  // Fails only for a time that has no RFC 3339 form (a year outside 0 to 9999).
  platform::Error WriteJSON(platform::json::Writer& out) const {
    return platform::json::WriteRecord(out, *this);
  }
  // Reads a new request from the body: any failure, an undeclared key included, gives
  // "failed to unmarshal entry request: ..." and leaves the request as it was. An absent or
  // null "attributes" gives an empty map.
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  // "type" (`kind`), "id" (""), "dn" (normal form), "entryUUID" (of the operational
  // attributes) and "primaryID" (""); no "uniqueID".
  std::map<std::string, std::string> ToIDsMap(const core::entry::Type& kind) const;

  friend bool operator==(const EntryRequest&, const EntryRequest&) = default;
};

}  // namespace korva::server::api::handler
