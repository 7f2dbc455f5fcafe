/*
 * Looks up one named attribute on a user or group record and returns a copy of its first value.
 */
#include "server/core/entry/entitier.h"

namespace korva::server::core::entry {

std::string UserOrGrouper::GetUniqueID(std::string_view name) const {
  const Attribute::Values* values = Common().Attributes.Get(name);
  return values == nullptr || values->empty() ? std::string() : values->front();
}

}  // namespace korva::server::core::entry
