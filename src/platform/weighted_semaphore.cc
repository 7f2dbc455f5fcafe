#include "platform/weighted_semaphore.h"

#include <algorithm>
#include <utility>

namespace korva::platform {

bool WeightedSemaphore::TryAcquire(std::int64_t count) {
  const std::lock_guard lock(mutex_);
  if (count < 0 || count > size_ - taken_) {
    return false;
  }
  taken_ += count;
  return true;
}

void WeightedSemaphore::Release(std::int64_t count) {
  const std::lock_guard lock(mutex_);
  taken_ -= std::clamp<std::int64_t>(count, 0, taken_);
}

std::optional<SemaphoreLease> SemaphoreLease::TryAcquire(
    std::shared_ptr<WeightedSemaphore> semaphore, std::int64_t count) {
  if (!semaphore || !semaphore->TryAcquire(count)) {
    return std::nullopt;
  }
  return SemaphoreLease(std::move(semaphore), count);
}

SemaphoreLease& SemaphoreLease::operator=(SemaphoreLease&& other) noexcept {
  if (this != &other) {
    Release();
    semaphore_ = std::move(other.semaphore_);
    count_ = other.count_;
  }
  return *this;
}

void SemaphoreLease::Release() {
  if (semaphore_) {
    semaphore_->Release(count_);
    semaphore_.reset();
  }
}

}  // namespace korva::platform
