/*
 * Keeps one level variable in a function-local static, so handlers built from `Options` at
 * different times still share it.
 */
#include "client/log/level.h"

namespace korva::client::log {

const std::shared_ptr<platform::log::LevelVar>& SharedLevel() {
  static const std::shared_ptr<platform::log::LevelVar> kLevel =
      std::make_shared<platform::log::LevelVar>(platform::log::Level::kInfo);
  return kLevel;
}

platform::log::HandlerOptions Options() {
  return platform::log::HandlerOptions{.add_source = true, .level = SharedLevel()};
}

}  // namespace korva::client::log
