// Base: the part that every directory entry record of the server begins with: the server's own
// identifier (never written to JSON), the distinguished name as the server holds it (not put
// into normal form), the attributes, the operational attributes, when the server last updated
// the record, and the entry's exclusion mark.
//
// A plain value; any thread may read it, one at a time may change it.
#pragma once

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/core/entry/attribute.h"
#include "server/core/entry/operational_attribute.h"

namespace korva::server::core::entry {

struct Base {
  std::string ID;
  std::string DN;
  Attribute Attributes;
  OperationalAttribute OperationalAttributes;
  platform::Time UpdatedAt;
  bool Exclusion = false;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("dn", &Base::DN), json::Member("attributes", &Base::Attributes),
                      json::Member("operationalAttributes", &Base::OperationalAttributes),
                      json::Member("updatedAt", &Base::UpdatedAt),
                      json::Member("exclusion", &Base::Exclusion)};
  }

  friend bool operator==(const Base&, const Base&) = default;
};

}  // namespace korva::server::core::entry
