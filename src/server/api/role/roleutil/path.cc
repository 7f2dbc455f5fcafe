/*
 * Matches role paths against one shared compiled pattern and cuts out the segment after a prefix
 * by comparing bytes; the results are views, so the caller's path must outlive them.
 */
#include "server/api/role/roleutil/path.h"

#include <memory>
#include <string>

#include <re2/re2.h>

#include "server/api/role/roleutil/resource_pattern.h"

namespace korva::server::api::role::roleutil {

const re2::RE2& rolePathPattern() {
  static const std::shared_ptr<const re2::RE2> kPattern =
      MustCompilePathPattern("^/p/roles?/(system|custom)/([^/]+)(?:/raw)?$");
  return *kPattern;
}

RoleInPath GetRoleName(std::string_view path) {
  re2::StringPiece kind;
  re2::StringPiece name;
  if (!re2::RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), rolePathPattern(), &kind,
                              &name)) {
    return {};
  }
  return {.kind = std::string_view(kind.data(), kind.size()),
          .name = std::string_view(name.data(), name.size())};
}

std::optional<std::string_view> GetPartInPath(std::string_view path, std::string_view prefix) {
  std::string full_prefix(prefix);
  if (full_prefix.empty() || full_prefix.back() != '/') {
    // Without the added slash the prefix "/p/account" would also match "/p/accounts/x".
    full_prefix += '/';
  }
  if (!path.starts_with(full_prefix)) {
    return std::nullopt;
  }
  const std::string_view rest = path.substr(full_prefix.size());
  // With no further slash `find` gives npos and `substr` keeps the whole rest, so after
  // "/p/account/" both "ann/password" and "ann" give "ann".
  return rest.substr(0, rest.find('/'));
}

}  // namespace korva::server::api::role::roleutil
