// Entity: a role as the server stores and lists it: its name (the store's key), its scope, the
// name of the role whose rights it builds on, the names of its access controls in order, and a
// description. JSON: {"name", "scope", "inherit", "accessControls", "description"}.
//
// A plain value; any thread may read it, one at a time may change it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::role {

struct Entity {
  std::string Name;
  std::string Scope;
  std::string Inherit;
  std::vector<std::string> AccessControls;
  std::string Description;

  // The key under which the store keeps the record: its name.
  const std::string& GetKey() const { return Name; }
  // Gives the record the store key `key`.
  void Set(std::string key) { Name = std::move(key); }
  // Reads the record from its JSON form; fails with "failed to unmarshal role: " and why.
  platform::Error UnmarshalJSON(std::string_view text);

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("name", &Entity::Name), json::Member("scope", &Entity::Scope),
                      json::Member("inherit", &Entity::Inherit),
                      json::Member("accessControls", &Entity::AccessControls),
                      json::Member("description", &Entity::Description)};
  }

  friend bool operator==(const Entity&, const Entity&) = default;
};

}  // namespace korva::server::core::role
