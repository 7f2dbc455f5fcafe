// FakeClock: a platform::Clock for tests, whose time moves only through waits and `Advance`.
//
// In the default mode every wait passes at once: it records the span asked for and moves the
// fake time on by it, so that code with retry pauses or timers runs at full speed. In held mode
// (`HoldWaits(true)`) a wait blocks until `Advance` moves the time to its end or its context is
// cancelled, so that a test can step a timer pass by pass; `AwaitWaiters` lets the test see that
// the code under test has reached its wait.
//
// Thread-safe: the code under test and the test may call it from any threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/context.h"

namespace korva::support {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(platform::Time start = platform::Time::FromUnix(1'766'361'600).Local())
      : now_(start) {}

  platform::Time Now() override;
  bool WaitFor(const platform::Context& context, platform::Duration span) override;

  void HoldWaits(bool hold);
  void Advance(platform::Duration span);
  // Blocks until at least `count` waits are blocked in held mode.
  void AwaitWaiters(std::size_t count);
  // Every span waited for so far, in order.
  std::vector<platform::Duration> Waits() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  platform::Time now_;
  bool hold_ = false;
  std::size_t waiting_ = 0;
  std::vector<platform::Duration> waits_;
};

}  // namespace korva::support
