#include "agent/stop_grace.h"

namespace korva::agent {

StopGrace::StopGrace(const platform::Context& run, platform::Duration grace)
    : work_(run.WithoutCancel().WithCancel()), period_(work_.first.WithCancel()) {
  on_stop_ = run.OnCancel([this] {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  });
  watcher_ = std::thread([this, grace] { Watch(grace); });
}

StopGrace::~StopGrace() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
  period_.second();
  watcher_.join();
  on_stop_ = {};
  work_.second();
}

void StopGrace::Watch(platform::Duration grace) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || ending_; });
    if (ending_) {
      return;
    }
  }
  if (!period_.first.Wait(grace)) {
    work_.second();
  }
}

}  // namespace korva::agent
