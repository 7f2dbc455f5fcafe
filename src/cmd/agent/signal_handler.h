// The agent's one-shot signal handler: the first stop signal closes the shared directory
// connection and cancels the run, so that the agent winds down in order (the messages still
// queued are delivered first). Only the first signal is caught: after it each signal takes its
// default action again, so a second interrupt during the wind-down ends the process at once.
//
// A console run watches hang-up, interrupt and terminate (the usual way to stop a process
// here); a service run leaves terminate to the service host, which turns it into a Stop
// request.
//
// Made and dropped by the thread that runs the agent; the handler's own thread waits for the
// signal. Dropping the handler stops the watch and joins its thread.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "agent/directory.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/signals.h"

namespace korva::cmd::agent {

// The signals a run stops on.
std::vector<int> ConsoleStopSignals();
std::vector<int> ServiceStopSignals();

class SignalHandler {
 public:
  SignalHandler(std::unique_ptr<platform::SignalWatch> watch, platform::CancelFunc cancel,
                korva::agent::Directory& directory);
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;
  ~SignalHandler();

 private:
  std::unique_ptr<platform::SignalWatch> watch_;
  std::thread thread_;
};

// Starts watching `signals`; the first one caught closes `directory` and calls `cancel`. Fails
// when a signal cannot be caught (or is watched already).
platform::Result<std::unique_ptr<SignalHandler>> setSignalHandler(
    const std::vector<int>& signals, platform::CancelFunc cancel,
    korva::agent::Directory& directory);

}  // namespace korva::cmd::agent
