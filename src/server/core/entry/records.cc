/*
 * Chooses the text that stands for a user in a group's member list.
 */
#include "server/core/entry/records.h"

#include "server/config/ldap.h"

namespace korva::server::core::entry {

std::string User::GetMemberID(const config::LDAP& config) const {
  return config.ListsMembersByUID() ? GetUniqueID(config.UserUniqueAttribute) : Base.DN;
}

}  // namespace korva::server::core::entry
