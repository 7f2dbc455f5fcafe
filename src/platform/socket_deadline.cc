#include "platform/socket_deadline.h"

#include <sys/socket.h>

namespace korva::platform {

SocketDeadline::SocketDeadline() : watcher_([this] { WatchLoop(); }) {}

SocketDeadline::~SocketDeadline() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  watcher_.join();
}

void SocketDeadline::Watch(int fd) {
  {
    const std::lock_guard lock(mutex_);
    fd_ = fd;
    shut_ = false;
    if (!passed_) {
      return;
    }
  }
  changed_.notify_one();
}

void SocketDeadline::Arm(Duration limit) {
  {
    const std::lock_guard lock(mutex_);
    armed_ = true;
    passed_ = false;
    deadline_ = Clock::now() + limit.ToChrono();
    if (watcher_wakes_ <= deadline_) {
      return;  // it looks again in time
    }
  }
  changed_.notify_one();
}

void SocketDeadline::Expire() {
  {
    const std::lock_guard lock(mutex_);
    if (!armed_) {
      return;
    }
    deadline_ = Clock::now();
  }
  changed_.notify_one();
}

bool SocketDeadline::Disarm() {
  // The watcher is not woken: it finds the deadline gone when it wakes.
  const std::lock_guard lock(mutex_);
  armed_ = false;
  return passed_;
}

void SocketDeadline::WatchLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (armed_ && Clock::now() >= deadline_) {
      passed_ = true;
    }
    if (armed_ && passed_ && fd_ >= 0 && !shut_) {
      ::shutdown(fd_, SHUT_RDWR);
      shut_ = true;
    }
    watcher_wakes_ = armed_ && !passed_ ? deadline_ : Clock::time_point::max();
    if (watcher_wakes_ == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, watcher_wakes_);
    }
  }
}

}  // namespace korva::platform
