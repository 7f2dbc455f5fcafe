// Attribute: the attributes of a directory entry, a map from attribute name to the list of its
// values in the order given.
//
// Names are held in lower case: `Get`, `Set`, `Delete` and `AddOrReplace` lower-case every
// name they are given. Reading from JSON keeps names exactly as they arrive (a name with
// capitals is then out of reach of those operations); only readers that say so lower-case
// them.
//
// A map may be absent, as in a record that never had one: it is then written to JSON as null,
// finds nothing, and a JSON null makes it absent again. An empty map is written as {}.
//
// A plain value; any thread may read it, one at a time may change it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::entry {

class Attribute {
 public:
  using Values = std::vector<std::string>;
  using Map = std::map<std::string, Values>;

  // No map.
  Attribute() = default;
  // The map as given, names unchanged.
  explicit Attribute(Map map) : map_(std::move(map)) {}

  // The values under `name` (any case), or nullptr when the name is absent.
  const Values* Get(std::string_view name) const;
  // Replaces the values under `name`, making the map when there is none.
  void Set(std::string_view name, Values values);
  // Removes `name`; nothing happens when it is absent.
  void Delete(std::string_view name);
  // A new map: every name of this map, lower-cased, with its values, then every name of
  // `other`, lower-cased, replacing what is held under that name. Where two names of one map
  // differ only in case, which of their lists is kept is not fixed.
  Attribute AddOrReplace(const Attribute& other) const;

  bool HasMap() const { return map_.has_value(); }
  // The entries in ascending byte order of their names; none when there is no map.
  const Map& Entries() const;

  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const Attribute&, const Attribute&) = default;

 private:
  std::optional<Map> map_;
};

}  // namespace korva::server::core::entry
