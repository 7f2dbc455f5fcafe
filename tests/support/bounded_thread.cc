#include "tests/support/bounded_thread.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace korva::support {

BoundedThread::BoundedThread(std::function<void()> body, std::function<void()> unblock)
    : unblock_(std::move(unblock)), thread_([this, body = std::move(body)] {
        body();
        const std::lock_guard lock(mutex_);
        done_ = true;
        ended_.notify_all();
      }) {}

BoundedThread::~BoundedThread() {
  if (!thread_.joinable()) {
    return;
  }
  if (unblock_) {
    unblock_();
  }
  if (!Join()) {
    std::fprintf(stderr, "a thread of the test did not end within %lld s, even once unblocked\n",
                 static_cast<long long>(kJoinLimit.count()));
    std::abort();
  }
}

bool BoundedThread::Join(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) {
    return true;
  }
  {
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
      return false;
    }
  }
  thread_.join();
  return true;
}

}  // namespace korva::support
