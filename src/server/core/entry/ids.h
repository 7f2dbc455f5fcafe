// IDs: the identifiers that name one directory entry: its kind, the server's own identifier
// (never written to JSON), the distinguished name, the directory's entry UUID, the server's
// primary ID and the value of the kind's unique attribute.
//
// The client fills the ones it knows and hands the record to the request builders; the server
// sends them back in alias answers and membership records. A plain value; any thread.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/core/entry/type.h"

namespace korva::server::core::entry {

struct IDs {
  entry::Type Type;
  std::string ID;
  std::string DN;
  std::string EntryUUID;
  std::string PrimaryID;
  std::string UniqueID;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("type", &IDs::Type), json::Member("dn", &IDs::DN),
                      json::Member("entryUUID", &IDs::EntryUUID),
                      json::Member("primaryID", &IDs::PrimaryID),
                      json::Member("uniqueID", &IDs::UniqueID)};
  }

  // "(user) id:..., dn:..., entryUUID:..., primaryID:..., uniqueID:...".
  std::string String() const;
  // True when every identifier is empty; the kind does not count.
  bool IsEmpty() const;
  // The six keys "type", "id", "dn", "entryUUID", "primaryID" and "uniqueID", each present
  // even when empty: the form in which identifiers go into history details.
  std::map<std::string, std::string> ToMap() const;

  friend bool operator==(const IDs&, const IDs&) = default;
};

}  // namespace korva::server::core::entry
