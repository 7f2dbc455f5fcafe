// The server library's own loggers: a level variable fixed at Info, and two text loggers on
// standard error that read it, the first with source positions and the second without.
// `StartUp` installs the first as the process default logger; in both programs the client
// library replaces it before anything logs (see client/startup.h), so these loggers write
// nothing there. The programs' verbose switch lowers the client library's level, never this one.
//
// Made on first use; any thread.
#pragma once

#include <memory>

#include "platform/log/logger.h"

namespace korva::server::lib::log {

// Info, and never changed.
const std::shared_ptr<platform::log::LevelVar>& Level();
// Text lines on standard error with source positions.
const std::shared_ptr<const platform::log::Logger>& SourceLogger();
// Text lines on standard error without source positions.
const std::shared_ptr<const platform::log::Logger>& PlainLogger();

// Installs `SourceLogger()` as the process default logger.
void StartUp();

}  // namespace korva::server::lib::log
