#include "cmd/agent/run.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "agent/pipeline.h"
#include "agent/stop_grace.h"
#include "log/event_log.h"

namespace korva::cmd::agent {

void runAgentMain(const platform::Context& context, const config::Agent& settings,
                  korva::agent::Directory& directory, const StopSignals& stop_signals) {
  platform::Error failure;
  {
    auto [run, cancel] = context.WithCancel();
    // Bounds the failure history post of a start-up failure's last line as a stop is bounded:
    // a server that takes the post and never answers must not hold the end of the program.
    const korva::agent::StopGrace grace(run, korva::agent::kStopGracePeriod);
    std::function<void()> stop = stop_signals.stop;
    if (!stop) {
      stop = cancel;
    }
    platform::Result<std::unique_ptr<SignalHandler>> handler =
        setSignalHandler(stop_signals.signals, std::move(stop), directory);
    if (!handler) {
      failure = platform::Error::Wrap("failed to set signal handler", handler.error());
    } else {
      failure = korva::agent::Start(run, settings, directory);
    }
    cancel();
    if (failure) {
      log::Error(grace.Work(), failure.Text());
    }
  }
  // Only once the signal handler's and the grace period's threads are gone: ending the process
  // must not race with them.
  if (failure) {
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): see above
  }
}

AgentThread::AgentThread(const platform::Context& context, const config::Agent& settings,
                         korva::agent::Directory& directory, StopSignals stop_signals)
    : thread_([this, context, settings, &directory, stop_signals = std::move(stop_signals)] {
        runAgentMain(context, settings, directory, stop_signals);
        done_.Send({});
      }) {}

AgentThread::~AgentThread() { thread_.join(); }

void AgentThread::Wait() { done_.Receive(); }

}  // namespace korva::cmd::agent
