// FakeClock: a platform::Clock for tests, whose time moves only through waits and `Advance`.
//
// In the default mode every wait passes at once: it records the span asked for and moves the
// fake time on by it, so that code with retry pauses or timers runs at full speed. In held mode
// (`HoldWaits(true)`) a wait blocks until `Advance` moves the time to its end or its context is
// cancelled, so that a test can step a timer pass by pass; `AwaitWaiters` lets the test see that
// the code under test has reached its wait. That wait for the code under test is bounded in
// real time: when the waits do not come, it fails the running test, saying so, and returns
// false, so that a fault shows as a failure rather than as a hung test.
//
// Thread-safe: the code under test and the test may call it from any threads.
#pragma once

#include <chrono>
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
  // Blocks until at least `count` waits are blocked in held mode: true then; false, with the
  // running test failed, when they are not within `limit` of real time.
  static constexpr std::chrono::seconds kAwaitLimit{30};
  bool AwaitWaiters(std::size_t count, std::chrono::milliseconds limit = kAwaitLimit);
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
