/*
 * Checks a semaphore that refuses instead of waiting, the lease that returns its units on
 * destruction, and a replacer that makes one pass over a text.
 */
#include "platform/weighted_semaphore.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/replacer.h"

namespace korva::platform {
namespace {

TEST(WeightedSemaphoreTest, TakesOnlyFreeUnitsAndNeverWaits) {
  WeightedSemaphore semaphore(3);
  EXPECT_TRUE(semaphore.TryAcquire(2));
  EXPECT_FALSE(semaphore.TryAcquire(2));
  EXPECT_TRUE(semaphore.TryAcquire(1));
  EXPECT_FALSE(semaphore.TryAcquire(1));
  semaphore.Release(5);  // more than taken: the free count stops at the size
  EXPECT_FALSE(semaphore.TryAcquire(4));
  EXPECT_TRUE(semaphore.TryAcquire(3));
  EXPECT_FALSE(WeightedSemaphore(0).TryAcquire(1));
  EXPECT_TRUE(WeightedSemaphore(0).TryAcquire(0));
}

TEST(WeightedSemaphoreTest, ALeaseGivesItsUnitsBackOnceWhenItGoes) {
  auto semaphore = std::make_shared<WeightedSemaphore>(1);
  std::optional<SemaphoreLease> lease = SemaphoreLease::TryAcquire(semaphore, 1);
  ASSERT_TRUE(lease.has_value());
  EXPECT_FALSE(SemaphoreLease::TryAcquire(semaphore, 1).has_value());
  // The unit moves along with the lease, so it must be returned once and not twice.
  SemaphoreLease moved = std::move(*lease);
  lease.reset();  // the moved-from lease holds nothing
  EXPECT_FALSE(semaphore->TryAcquire(1));
  // The new lease belongs to a different semaphore, so the unit found free below can only come
  // from the lease it replaced.
  moved = std::move(*SemaphoreLease::TryAcquire(std::make_shared<WeightedSemaphore>(1), 1));
  EXPECT_TRUE(semaphore->TryAcquire(1));  // given back when replaced
}

TEST(ReplacerTest, TriesThePairsInOrderAtEachPositionWithoutOverlapping) {
  // Order decides: in "aab" the first a fails "ab" and becomes 2, then "ab" becomes 1. In "bab"
  // the pair "ba" gives 3 and the last b is copied.
  const Replacer replacer({{"ab", "1"}, {"a", "2"}, {"ba", "3"}, {"x", "ab"}});
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"ab", "1"}, {"aab", "21"}, {"bab", "3b"}, {"x", "ab"},  // a new text is not looked at again
      {"", ""},    {"cd", "cd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replacer.Replace(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace korva::platform
