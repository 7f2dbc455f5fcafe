// BoundedThread: a thread that a test runs beside itself (the code under test, blocked on a held
// fake clock or a silent peer), whose end the test awaits for a bounded time, so that code that
// never returns fails the test with a reason instead of hanging it.
//
// `Join` waits up to its limit and tells whether the body ended. When the body still runs as the
// BoundedThread goes (a failed assertion left the test early), `unblock` runs first: it must make
// the body end (let a held fake clock's waits pass, cancel the body's context, thaw a paused
// server). Should the body still not end within the limit after that, the test program aborts,
// saying so: a hang has no better end.
//
// Made, joined and dropped on the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korva::support {

class BoundedThread {
 public:
  static constexpr std::chrono::seconds kJoinLimit{30};

  explicit BoundedThread(std::function<void()> body, std::function<void()> unblock = {});
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;
  ~BoundedThread();

  // Whether the body ended within `limit` of real time; it is joined then.
  [[nodiscard]] bool Join(std::chrono::milliseconds limit = kJoinLimit);

 private:
  std::function<void()> unblock_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace korva::support
