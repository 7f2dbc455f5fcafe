#include "cmd/agent/run.h"

#include <memory>
#include <utility>

#include "agent/pipeline.h"
#include "cmd/agent/signal_handler.h"
#include "log/event_log.h"

namespace korva::cmd::agent {

void runAgentMain(const platform::Context& context, const config::Agent& settings,
                  korva::agent::Directory& directory, const std::vector<int>& signals) {
  platform::Error failure;
  {
    auto [run, cancel] = context.WithCancel();
    platform::Result<std::unique_ptr<SignalHandler>> handler =
        setSignalHandler(signals, cancel, directory);
    if (!handler) {
      failure = platform::Error::Wrap("failed to set signal handler", handler.error());
    } else {
      failure = korva::agent::Start(run, settings, directory);
    }
    cancel();
  }
  // Only once the signal handler's thread is gone: ending the process must not race with it.
  if (failure) {
    log::ErrorExit(failure);
  }
}

AgentThread::AgentThread(const platform::Context& context, const config::Agent& settings,
                         korva::agent::Directory& directory, std::vector<int> signals)
    : thread_([this, context, settings, &directory, signals = std::move(signals)] {
        runAgentMain(context, settings, directory, signals);
        done_.Send({});
      }) {}

AgentThread::~AgentThread() { thread_.join(); }

void AgentThread::Wait() { done_.Receive(); }

}  // namespace korva::cmd::agent
