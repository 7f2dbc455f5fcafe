#include "client/startup.h"

#include "client/log/level.h"
#include "client/log/logger.h"
#include "server/startup.h"

namespace korva::client {

void StartUp() {
  static const bool kDone = [] {
    server::StartUp();
    static_cast<void>(log::SharedLevel());
    log::InstallDefaultLogger();
    return true;
  }();
  static_cast<void>(kDone);
}

}  // namespace korva::client
