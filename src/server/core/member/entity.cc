/*
 * Picks the member's identifier by configuration, returning a reference that must not outlive the
 * record.
 */
#include "server/core/member/entity.h"

#include "server/config/ldap.h"

namespace korva::server::core::member {

const std::string& Entity::GetMemberID(const config::LDAP& config) const {
  return config.ListsMembersByUID() ? Member.UniqueID : Member.DN;
}

}  // namespace korva::server::core::member
