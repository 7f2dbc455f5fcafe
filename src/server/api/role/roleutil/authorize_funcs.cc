/*
 * Holds the process-wide table of authorize functions, made on first use; registering a key again
 * replaces its function. The table has no lock, so registration must be finished before other
 * threads read it.
 */
#include "server/api/role/roleutil/authorize_funcs.h"

#include <utility>

#include "server/api/role/roleutil/path.h"

namespace korva::server::api::role::roleutil {
namespace {

lib::rbac::AuthorizeFuncMap& Table() {
  static lib::rbac::AuthorizeFuncMap table;
  return table;
}

}  // namespace

const lib::rbac::AuthorizeFuncMap& AuthorizeFuncs() { return Table(); }

void RegisterAuthorizeFunc(lib::rbac::AuthorizeKey key, lib::rbac::AuthorizeFunc func) {
  Table().insert_or_assign(std::move(key), std::move(func));
}

void StartUp() {
  static_cast<void>(rolePathPattern());
  static_cast<void>(Table());
}

}  // namespace korva::server::api::role::roleutil
