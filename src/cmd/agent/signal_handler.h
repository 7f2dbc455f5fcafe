// The agent's one-shot signal handler: the first stop signal ends the run, so that the agent
// winds down in order (the messages still queued are delivered first, within the stop's grace
// period), and then closes the shared directory connection. Only the first signal is caught: after
// it each signal takes its default action again, so a second interrupt during the wind-down ends
// the process at once.
//
// A console run watches hang-up, interrupt and terminate (the usual way to stop a process
// here) and cancels the run itself. A service run leaves terminate to the service host, which
// turns it into a Stop request; on hang-up or interrupt it asks the host for that same Stop, so
// that the service handler, which waits for the host's requests, winds the service down and
// reports it stopped instead of staying Running with no agent behind it.
//
// Made and dropped by the thread that runs the agent; the handler's own thread waits for the
// signal. Dropping the handler stops the watch and joins its thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "agent/directory.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/signals.h"

namespace korva::cmd::agent {

// Which signals stop a run, and how.
struct StopSignals {
  std::vector<int> signals;
  // Ends the run; when empty, the signal cancels the run's context itself.
  std::function<void()> stop;
};

StopSignals ConsoleStopSignals();
StopSignals ServiceStopSignals();

class SignalHandler {
 public:
  SignalHandler(std::unique_ptr<platform::SignalWatch> watch, std::function<void()> stop,
                korva::agent::Directory& directory);
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;
  ~SignalHandler();

 private:
  std::unique_ptr<platform::SignalWatch> watch_;
  std::thread thread_;
};

// Starts watching `signals`; the first one caught calls `stop` and closes `directory`. Fails
// when a signal cannot be caught (or is watched already).
platform::Result<std::unique_ptr<SignalHandler>> setSignalHandler(
    const std::vector<int>& signals, std::function<void()> stop,
    korva::agent::Directory& directory);

}  // namespace korva::cmd::agent
