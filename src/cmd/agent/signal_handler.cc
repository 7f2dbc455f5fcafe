#include "cmd/agent/signal_handler.h"

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <utility>

#include "platform/log/logger.h"
#include "platform/log/value.h"

namespace korva::cmd::agent {

namespace plog = platform::log;

StopSignals ConsoleStopSignals() { return {.signals = {SIGHUP, SIGINT, SIGTERM}}; }

StopSignals ServiceStopSignals() {
  // Terminate is the service host's stop request (platform/service.h).
  return {.signals = {SIGHUP, SIGINT}, .stop = [] { ::kill(::getpid(), SIGTERM); }};
}

SignalHandler::SignalHandler(std::unique_ptr<platform::SignalWatch> watch,
                             std::function<void()> stop, korva::agent::Directory& directory)
    : watch_(std::move(watch)) {
  thread_ = std::thread([watch = watch_.get(), stop = std::move(stop), &directory] {
    const std::optional<int> signal = watch->Wait();
    if (!signal) {
      return;  // the run ended without a signal
    }
    plog::Debug("got signal", plog::Int("signal", *signal));
    watch->Stop();
    // The run is told first: closing the directory waits for a lookup under way, which may
    // take until its time limit or the end of the stop's grace period.
    stop();
    directory.Close();
    plog::Info("completed signal handler");
  });
}

SignalHandler::~SignalHandler() {
  watch_->Stop();
  thread_.join();
}

platform::Result<std::unique_ptr<SignalHandler>> setSignalHandler(
    const std::vector<int>& signals, std::function<void()> stop,
    korva::agent::Directory& directory) {
  platform::Result<std::unique_ptr<platform::SignalWatch>> watch =
      platform::SignalWatch::Start(signals);
  if (!watch) {
    return platform::Fail(watch.error());
  }
  return std::make_unique<SignalHandler>(std::move(*watch), std::move(stop), directory);
}

}  // namespace korva::cmd::agent
