// The client library's process-wide logging: the default logger installed at start-up, the
// failure-history handler that `InitLogger` installs over it, and `ErrorExit`.
//
// Before `InitLogger`, Error lines go to standard error only. After it, every Error line is
// also posted to the server as a failure history record through the given client (see
// handler.h). Both loggers write text (or, by the switch, JSON) lines on standard error with
// source positions, at the shared level (level.h).
//
// Any thread; `InstallDefaultLogger` and `InitLogger` are called by the programs' main threads
// at start.
#pragma once

#include <memory>
#include <string>

#include "client/api/client.h"
#include "platform/error.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"

namespace korva::client::log {

// The logger of the library's start-up step: text lines on standard error.
const std::shared_ptr<const platform::log::Logger>& StartUpLogger();

// Installs `StartUpLogger()` as the process default, replacing the server library's.
void InstallDefaultLogger();

// Installs a default logger whose handler writes JSON lines (when `use_json`) or text lines on
// `output` and posts every Error line through `client` with the failed type `failed_type`.
void InitLogger(const api::Client& client, std::string failed_type, bool use_json,
                std::shared_ptr<platform::log::Output> output = platform::log::Output::Stderr());

// Logs one Error line whose message is the error's text, with no attributes, through the
// default logger (so after `InitLogger` it is posted first), then ends the process with
// status 1.
[[noreturn]] void ErrorExit(const platform::Error& error);

}  // namespace korva::client::log
