// Running the agent to its end, on the calling thread (`runAgentMain`) or on a thread of its
// own (`AgentThread`, for the service handler).
//
// A run installs the one-shot signal handler and runs the pipeline's `Start` under a context of
// its own, cancelled by the caller or, in a console run, by the signal handler. A start-up
// failure ends the program with status 1 after its Error line, whose failure history post may
// take at most the stop's grace period.
#pragma once

#include <thread>
#include <variant>

#include "agent/directory.h"
#include "cmd/agent/signal_handler.h"
#include "config/agent.h"
#include "platform/channel.h"
#include "platform/context.h"

namespace korva::cmd::agent {

// Runs the agent until `context` is cancelled or a stop signal ends it; never returns on
// failure.
void runAgentMain(const platform::Context& context, const config::Agent& settings,
                  korva::agent::Directory& directory, const StopSignals& stop_signals);

// `runAgentMain` on a thread of its own, which signals its completion. Made and waited for by
// one thread; the destructor joins the thread.
class AgentThread {
 public:
  AgentThread(const platform::Context& context, const config::Agent& settings,
              korva::agent::Directory& directory, StopSignals stop_signals);
  AgentThread(const AgentThread&) = delete;
  AgentThread& operator=(const AgentThread&) = delete;
  ~AgentThread();

  // Blocks until the run has ended.
  void Wait();

 private:
  platform::Channel<std::monostate> done_{1};
  std::thread thread_;
};

}  // namespace korva::cmd::agent
