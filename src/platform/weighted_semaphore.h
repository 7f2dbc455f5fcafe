// WeightedSemaphore: a count of units that callers take and give back in any number at a time,
// bounding how much of a resource is in use at once (a pool's clients, for one).
// SemaphoreLease: units taken from one, given back when the lease goes.
//
// Taking never waits: `TryAcquire` either takes the units at once or takes nothing. Units given
// back beyond those taken are not counted, so the free count never exceeds the size.
//
// Any number of threads may take and give back units at once. A lease is a value that one
// owner moves around; it holds its semaphore alive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace korva::platform {

class WeightedSemaphore {
 public:
  // A semaphore of `size` units, all free; a size of 0 or less has none.
  explicit WeightedSemaphore(std::int64_t size) : size_(size < 0 ? 0 : size) {}
  WeightedSemaphore(const WeightedSemaphore&) = delete;
  WeightedSemaphore& operator=(const WeightedSemaphore&) = delete;

  // Takes `count` units when that many are free; otherwise takes none and returns false.
  bool TryAcquire(std::int64_t count);
  // Gives back `count` units.
  void Release(std::int64_t count);

 private:
  std::mutex mutex_;
  const std::int64_t size_;
  std::int64_t taken_ = 0;
};

class SemaphoreLease {
 public:
  // `count` units of `semaphore`, or none when they are not free at once.
  static std::optional<SemaphoreLease> TryAcquire(std::shared_ptr<WeightedSemaphore> semaphore,
                                                  std::int64_t count);

  SemaphoreLease(SemaphoreLease&& other) noexcept = default;
  SemaphoreLease& operator=(SemaphoreLease&& other) noexcept;
  SemaphoreLease(const SemaphoreLease&) = delete;
  SemaphoreLease& operator=(const SemaphoreLease&) = delete;
  ~SemaphoreLease() { Release(); }

 private:
  SemaphoreLease(std::shared_ptr<WeightedSemaphore> semaphore, std::int64_t count)
      : semaphore_(std::move(semaphore)), count_(count) {}
  void Release();

  std::shared_ptr<WeightedSemaphore> semaphore_;  // none once moved from
  std::int64_t count_ = 0;
};

}  // namespace korva::platform
