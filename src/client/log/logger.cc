#include "client/log/logger.h"

#include <cstdlib>
#include <utility>

#include "client/log/level.h"

namespace korva::client::log {

namespace log = platform::log;

const std::shared_ptr<const log::Logger>& StartUpLogger() {
  static const std::shared_ptr<const log::Logger> kLogger =
      std::make_shared<const log::Logger>(log::NewTextHandler(log::Output::Stderr(), Options()));
  return kLogger;
}

void InstallDefaultLogger() { log::SetDefault(StartUpLogger()); }

void ErrorExit(const platform::Error& error) {
  log::Error(error.Text());
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

}  // namespace korva::client::log
