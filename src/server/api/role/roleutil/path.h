// Pieces of request paths that the access rules decide by: the kind and name of a role in a
// role path, and the segment after a prefix.
//
// Paths are compared as bytes, exactly as written: nothing is decoded or normalised.
//
// `rolePathPattern` is compiled once, at start-up (authorize_funcs.h); any thread.
#pragma once

#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}  // namespace re2

namespace korva::server::api::role::roleutil {

// "^/p/roles?/(system|custom)/([^/]+)(?:/raw)?$"
const re2::RE2& rolePathPattern();

// The kind ("system" or "custom") and the name (one path segment) of a role path; both empty
// when `path` is none. Both view into `path`.
struct RoleInPath {
  std::string_view kind;
  std::string_view name;
};
RoleInPath GetRoleName(std::string_view path);

// The first segment of `path` after `prefix` (to which a "/" is added when it does not end
// with one), viewing into `path`: empty when the rest is empty or begins with "/"; none when
// `path` does not begin with the prefix.
std::optional<std::string_view> GetPartInPath(std::string_view path, std::string_view prefix);

}  // namespace korva::server::api::role::roleutil
