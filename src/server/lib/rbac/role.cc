/*
 * Builds a role's log group from its name, its scope and its access control list.
 */
#include "server/lib/rbac/role.h"

namespace korva::server::lib::rbac {

platform::log::Value Role::LogValue() const {
  namespace log = platform::log;
  return log::Value::Group(
      {log::String("name", Name), log::String("scope", Scope), log::Any("acl", ACL)});
}

}  // namespace korva::server::lib::rbac
