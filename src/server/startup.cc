/*
 * Runs the library's start-up steps in one sequence, on whichever call comes first. Where a step
 * is an accessor, it is called for its effect alone and its result is dropped.
 */
#include "server/startup.h"

#include "server/api/csv/comma.h"
#include "server/api/handler/placeholder.h"
#include "server/api/ldap/server_pool.h"
#include "server/api/middleware/token.h"
#include "server/api/role/customrole/custom_role.h"
#include "server/api/role/roleutil/authorize_funcs.h"
#include "server/api/role/systemrole/system_role.h"
#include "server/api/value/server_status.h"
#include "server/lib/log/log.h"
#include "server/lib/oauth2/http_client.h"

namespace korva::server {

void StartUp() {
  // The initializer of a local static runs once, and concurrent callers wait for it. If a step
  // threw, the next call would begin again at the first.
  static const bool kDone = [] {
    static_cast<void>(api::value::CurrentServerStatus());
    lib::log::StartUp();
    static_cast<void>(api::csv::CommaPlaceholder());
    static_cast<void>(lib::oauth2::RetryingHTTPClient());
    api::role::roleutil::StartUp();
    api::role::systemrole::StartUp();
    api::role::customrole::StartUp();
    api::ldap::StartUp();
    static_cast<void>(api::middleware::DefaultTokenParser());
    static_cast<void>(api::handler::PlaceholderPattern());
    return true;
  }();
  static_cast<void>(kDone);
}

}  // namespace korva::server
