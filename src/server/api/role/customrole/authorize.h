// The three custom rules, the access rules that the keys of three custom resources name, and
// `initAuthorizeFunc`, which registers them in `roleutil::AuthorizeFuncs`:
//
//   "custom-delete-credentials"         directory entries and memberships, and deleting a
//                                       user's one-time-password and passkey credentials
//   "custom-edit-ldap-entry-by-csv"     CSV batches of directory entries and their files
//   "custom-view-roles-with-ldap-auth"  reading the roles that serve directory logins
//
// They decide from the path and method, the last one also from the role that the path names.
// Rules keep no state and may be called from any thread.
#pragma once

#include <string_view>

namespace korva::server::api::role::customrole {

inline constexpr std::string_view kCustomDeleteCredentials = "custom-delete-credentials";
inline constexpr std::string_view kCustomEditLdapEntryByCSV = "custom-edit-ldap-entry-by-csv";
inline constexpr std::string_view kCustomViewRolesWithLdapAuth = "custom-view-roles-with-ldap-auth";

// Registers the three rules in that order. On the start-up thread (see custom_role.h).
void initAuthorizeFunc();

}  // namespace korva::server::api::role::customrole
