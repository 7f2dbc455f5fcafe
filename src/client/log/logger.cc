#include "client/log/logger.h"

#include <cstdlib>
#include <utility>

#include "client/log/handler.h"
#include "client/log/level.h"

namespace korva::client::log {

namespace plog = platform::log;

const std::shared_ptr<const plog::Logger>& StartUpLogger() {
  static const std::shared_ptr<const plog::Logger> kLogger =
      std::make_shared<const plog::Logger>(plog::NewTextHandler(plog::Output::Stderr(), Options()));
  return kLogger;
}

void InstallDefaultLogger() { plog::SetDefault(StartUpLogger()); }

void InitLogger(const api::Client& client, std::string failed_type, bool use_json,
                std::shared_ptr<plog::Output> output) {
  std::shared_ptr<plog::Handler> inner = use_json
                                             ? plog::NewJSONHandler(std::move(output), Options())
                                             : plog::NewTextHandler(std::move(output), Options());
  plog::SetDefault(std::make_shared<const plog::Logger>(
      std::make_shared<Handler>(std::move(inner), client, std::move(failed_type))));
}

void ErrorExit(const platform::Error& error) {
  plog::Error(error.Text());
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

}  // namespace korva::client::log
