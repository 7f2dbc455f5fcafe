// StopGrace: the bound on an agent's stop. Once the run is asked to stop, the agent goes on as
// before for a grace period: it finishes the change in hand and the changes still queued, and
// a recovery pass under way. When the period runs out, `Work()` is cancelled: the request in
// flight is abandoned, and the changes not yet delivered are kept for recovery without further
// attempts, so that the stop ends in time whatever the server and the directory do.
//
// `Work()` keeps the run's values and clock and is cancelled only then (or when the StopGrace
// goes); every directory and server step of a change runs under it. The period is waited
// through the run's clock, so that a test clock can stand in.
//
// Made and dropped by the thread that runs the agent; `Work()` may be used from any thread
// while the StopGrace lives. Its own thread waits for the stop and then for the period.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/context.h"
#include "platform/duration.h"

namespace korva::agent {

inline constexpr platform::Duration kStopGracePeriod = platform::kSecond * 20;

class StopGrace {
 public:
  // Watches `run`; `grace` after its cancellation, cancels `Work()`.
  StopGrace(const platform::Context& run, platform::Duration grace);
  StopGrace(const StopGrace&) = delete;
  StopGrace& operator=(const StopGrace&) = delete;
  // Ends the watch and cancels `Work()`.
  ~StopGrace();

  const platform::Context& Work() const { return work_.first; }

 private:
  void Watch(platform::Duration grace);

  std::pair<platform::Context, platform::CancelFunc> work_;  // and what abandons it
  // The wait for the grace period, and what ends it early when the StopGrace goes.
  std::pair<platform::Context, platform::CancelFunc> period_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool ending_ = false;
  platform::CancelCallback on_stop_;
  std::thread watcher_;
};

}  // namespace korva::agent
