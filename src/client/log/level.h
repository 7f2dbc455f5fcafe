// The shared log level of the process and the handler options of the client library's log
// lines: source positions on, the level read from the shared variable.
//
// The level is Info from the start; a program lowers it to Debug under its verbose switch, and
// every handler that reads it follows at once. The variable is made on first use and lives for
// the whole process; it is read and written atomically from any thread.
#pragma once

#include <memory>

#include "platform/log/handlers.h"
#include "platform/log/logger.h"

namespace korva::client::log {

// The one level variable of the process.
const std::shared_ptr<platform::log::LevelVar>& SharedLevel();

// Source positions on; the shared level.
platform::log::HandlerOptions Options();

}  // namespace korva::client::log
