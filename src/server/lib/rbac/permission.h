// Permission and Permissions: what an access control grants on the paths of its resource.
//
// A permission names the request methods it grants through its type: "view" grants "GET" and
// "HEAD"; "edit" grants what "view" grants and "POST", "PUT" and "PATCH"; "delete" grants
// "DELETE"; and "http-get", "http-post" and "http-put" grant the one method each names.
// Methods are compared as exact upper-case text; a type outside these six grants nothing. JSON:
// {"name", "type", "script"}, the script left out when empty.
//
// Plain values; any thread may read them.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"

namespace korva::server::lib::rbac {

struct Permission {
  std::string Name;
  std::string Type;
  std::string Script;

  // Whether the permission grants the request method `method`.
  bool IsGranted(std::string_view method) const;
  // [name=... type=...], with script=... when there is one.
  platform::log::Value LogValue() const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("name", &Permission::Name),
                      json::Member("type", &Permission::Type),
                      json::Member("script", &Permission::Script, json::kOmitEmpty)};
  }

  friend bool operator==(const Permission&, const Permission&) = default;
};

// An ordered list of permissions; JSON as a list, null reading as an empty list.
class Permissions : public std::vector<Permission> {
 public:
  using vector::vector;

  // The names in order, as in "[view edit]".
  platform::log::Value LogValue() const;

  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;
};

}  // namespace korva::server::lib::rbac
