/*
 * Decides by path and method whether three custom access rules let a request through, and
 * registers these rules under their keys. Each rule refuses whatever it does not list. The role
 * rule also reads the role from the path and tests its scope, looking up custom roles through the
 * request's context and others in the system roles.
 */
#include "server/api/role/customrole/authorize.h"

#include <optional>
#include <string>

#include "server/api/role/roleutil/authorize_funcs.h"
#include "server/api/role/roleutil/path.h"
#include "server/api/role/roleutil/rule_context.h"
#include "server/api/role/systemrole/system_role.h"
#include "server/core/role/entity.h"
#include "server/core/role/names.h"

namespace korva::server::api::role::customrole {
namespace {

bool IsReadOrWrite(std::string_view method) {
  return method == "GET" || method == "PUT" || method == "POST";
}

bool customDeleteCredentials(const platform::Context&, std::string_view path,
                             std::string_view method) {
  if (path == "/p/ldap/management/member" || path == "/p/ldap/management/members") {
    return IsReadOrWrite(method);
  }
  // Must come before the prefix test below: "/p/ldap/management/entry/passkey" also starts with
  // that prefix, and would there accept GET, PUT and POST but refuse DELETE.
  if (path == "/p/ldap/profile/entry/totp" || path == "/p/ldap/profile/entry/passkey" ||
      path == "/p/ldap/management/entry/passkey") {
    return method == "DELETE";
  }
  if (!path.starts_with("/p/ldap/management/entry")) {
    return false;
  }
  if (IsReadOrWrite(method)) {
    return true;
  }
  return method == "DELETE" && path == "/p/ldap/management/entry/password/temporary";
}

bool customEditLdapEntryByCSV(const platform::Context&, std::string_view path,
                              std::string_view method) {
  if (path.starts_with("/p/ldap/management/csv/")) {
    return method == "GET" || method == "POST";
  }
  // The short prefix covers both "/p/files" and the paths under "/p/file/download/".
  if (path.starts_with("/p/file")) {
    return method == "GET";
  }
  return false;
}

bool customViewRolesWithLdapAuth(const platform::Context& context, std::string_view path,
                                 std::string_view method) {
  if (method != "GET") {
    return false;
  }
  const roleutil::RoleInPath role = roleutil::GetRoleName(path);
  if (role.kind.empty() || role.name.empty()) {
    return false;
  }
  // Under "/p/roles/" the name in the path is compared with the scope itself; in the other paths
  // it names a role whose scope is looked up.
  if (path.starts_with("/p/roles/")) {
    return role.name == core::role::kLdapAuthScope;
  }
  if (role.kind == "custom") {
    return roleutil::IsRoleScope(context, role.name, core::role::kLdapAuthScope);
  }
  const std::optional<core::role::Entity> system_role = systemrole::Get(role.name);
  // A name that is no system role gives no entity and is refused.
  return system_role && system_role->Scope == core::role::kLdapAuthScope;
}

}  // namespace

void initAuthorizeFunc() {
  roleutil::RegisterAuthorizeFunc(std::string(kCustomDeleteCredentials), customDeleteCredentials);
  roleutil::RegisterAuthorizeFunc(std::string(kCustomEditLdapEntryByCSV), customEditLdapEntryByCSV);
  roleutil::RegisterAuthorizeFunc(std::string(kCustomViewRolesWithLdapAuth),
                                  customViewRolesWithLdapAuth);
}

}  // namespace korva::server::api::role::customrole
