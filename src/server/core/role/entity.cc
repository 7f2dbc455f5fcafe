/*
 * Reads a role through the JSON record layer and marks failures as the role's.
 */
#include "server/core/role/entity.h"

namespace korva::server::core::role {

platform::Error Entity::UnmarshalJSON(std::string_view text) {
  return platform::Error::Wrap("failed to unmarshal role", platform::json::Unmarshal(text, *this));
}

}  // namespace korva::server::core::role
