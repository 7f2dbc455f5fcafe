/*
 * The accessors build their objects on the first call and hand out the same ones afterwards. Both
 * text handlers take the one variable from `Level()`, so the two loggers share a single threshold.
 */
#include "server/lib/log/log.h"

#include "platform/log/handlers.h"

namespace korva::server::lib::log {

namespace log = platform::log;

const std::shared_ptr<log::LevelVar>& Level() {
  static const std::shared_ptr<log::LevelVar> kLevel =
      std::make_shared<log::LevelVar>(log::Level::kInfo);
  return kLevel;
}

const std::shared_ptr<const log::Logger>& SourceLogger() {
  static const std::shared_ptr<const log::Logger> kLogger = std::make_shared<const log::Logger>(
      log::NewTextHandler(log::Output::Stderr(), {.add_source = true, .level = Level()}));
  return kLogger;
}

const std::shared_ptr<const log::Logger>& PlainLogger() {
  static const std::shared_ptr<const log::Logger> kLogger = std::make_shared<const log::Logger>(
      log::NewTextHandler(log::Output::Stderr(), {.add_source = false, .level = Level()}));
  return kLogger;
}

void StartUp() {
  // Forces the plain logger into being at start-up instead of at its first use.
  static_cast<void>(PlainLogger());
  log::SetDefault(SourceLogger());
}

}  // namespace korva::server::lib::log
