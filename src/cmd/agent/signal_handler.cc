#include "cmd/agent/signal_handler.h"

#include <csignal>
#include <utility>

#include "platform/log/logger.h"
#include "platform/log/value.h"

namespace korva::cmd::agent {

namespace plog = platform::log;

std::vector<int> ConsoleStopSignals() { return {SIGHUP, SIGINT, SIGTERM}; }

std::vector<int> ServiceStopSignals() { return {SIGHUP, SIGINT}; }

SignalHandler::SignalHandler(std::unique_ptr<platform::SignalWatch> watch,
                             platform::CancelFunc cancel, korva::agent::Directory& directory)
    : watch_(std::move(watch)) {
  thread_ = std::thread([watch = watch_.get(), cancel = std::move(cancel), &directory] {
    const std::optional<int> signal = watch->Wait();
    if (!signal) {
      return;  // the run ended without a signal
    }
    plog::Debug("got signal", plog::Int("signal", *signal));
    directory.Close();
    watch->Stop();
    cancel();
    plog::Info("completed signal handler");
  });
}

SignalHandler::~SignalHandler() {
  watch_->Stop();
  thread_.join();
}

platform::Result<std::unique_ptr<SignalHandler>> setSignalHandler(
    const std::vector<int>& signals, platform::CancelFunc cancel,
    korva::agent::Directory& directory) {
  platform::Result<std::unique_ptr<platform::SignalWatch>> watch =
      platform::SignalWatch::Start(signals);
  if (!watch) {
    return platform::Fail(watch.error());
  }
  return std::make_unique<SignalHandler>(std::move(*watch), std::move(cancel), directory);
}

}  // namespace korva::cmd::agent
