#include "server/startup.h"

#include "server/api/csv/comma.h"
#include "server/api/value/server_status.h"
#include "server/lib/log/log.h"

namespace korva::server {

void StartUp() {
  static const bool kDone = [] {
    static_cast<void>(api::value::CurrentServerStatus());
    lib::log::StartUp();
    static_cast<void>(api::csv::CommaPlaceholder());
    return true;
  }();
  static_cast<void>(kDone);
}

}  // namespace korva::server
