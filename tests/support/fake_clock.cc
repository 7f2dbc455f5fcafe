#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

namespace korva::support {

using platform::CancelCallback;
using platform::Context;
using platform::Duration;
using platform::Time;

Time FakeClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool FakeClock::WaitFor(const Context& context, Duration span) {
  Time deadline;
  {
    const std::lock_guard lock(mutex_);
    waits_.push_back(span);
    if (!hold_) {
      now_ = now_.Add(span);
      return !context.Cancelled();
    }
    // The wait ends at the fake time it was recorded at plus its span: an Advance that comes
    // while the lock is let go below already counts towards it.
    deadline = now_.Add(span);
  }
  bool cancelled = false;
  // Made and dropped while the clock's lock is free: the callback takes the lock, and dropping
  // the registration waits for a callback under way on the cancelling thread.
  const CancelCallback on_cancel = context.OnCancel([&] {
    std::lock_guard inner(mutex_);
    cancelled = true;
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);  // released before `on_cancel` goes
  ++waiting_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return cancelled || !hold_ || !now_.Before(deadline); });
  --waiting_;
  return !cancelled;
}

void FakeClock::HoldWaits(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  changed_.notify_all();
}

void FakeClock::Advance(Duration span) {
  std::lock_guard lock(mutex_);
  now_ = now_.Add(span);
  changed_.notify_all();
}

bool FakeClock::AwaitWaiters(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (changed_.wait_for(lock, limit, [&] { return waiting_ >= count; })) {
    return true;
  }
  ADD_FAILURE() << "the fake clock awaited " << count << " held wait(s) for " << limit.count()
                << " ms, and " << waiting_ << " came (" << waits_.size()
                << " wait(s) asked for so far)";
  return false;
}

std::vector<Duration> FakeClock::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace korva::support
