// AuthorizeFuncs: the process-wide table of the access rules, from the rule names that resource
// keys hold to the rules.
//
// The table is empty when made; the start-up steps of the rule packages (systemrole, then
// customrole) register their rules in it, and afterwards it does not change. `StartUp` makes
// this package's values: the table and the role path pattern (path.h).
//
// `RegisterAuthorizeFunc` is for those start-up steps alone, on the start-up thread before any
// rule is looked up; `AuthorizeFuncs` may then be read from any thread without a lock.
#pragma once

#include "server/lib/rbac/authorize.h"

namespace korva::server::api::role::roleutil {

const lib::rbac::AuthorizeFuncMap& AuthorizeFuncs();

// Enters `func` under `key`; a rule of the same name is replaced.
void RegisterAuthorizeFunc(lib::rbac::AuthorizeKey key, lib::rbac::AuthorizeFunc func);

// Idempotent; on the start-up thread.
void StartUp();

}  // namespace korva::server::api::role::roleutil
