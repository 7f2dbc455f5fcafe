#include "tests/support/bounded_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/context.h"
#include "tests/support/fake_clock.h"

namespace korva::support {
namespace {

using std::chrono_literals::operator""ms;

TEST(BoundedThreadTest, JoinsABodyThatEnds) {
  std::atomic<bool> ran = false;
  BoundedThread thread([&] { ran = true; });
  ASSERT_TRUE(thread.Join());
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(thread.Join());  // joined once already
}

// A body held on a fake clock is not joined in time; the thread lets it go when it goes, and
// the body ends.
TEST(BoundedThreadTest, UnblocksABodyThatDoesNotEndWhenItGoes) {
  const auto clock = std::make_shared<FakeClock>();
  clock->HoldWaits(true);
  const platform::Context context = platform::Context::Background().WithClock(clock);
  std::atomic<bool> waited = false;
  {
    BoundedThread thread(
        [&] {
          static_cast<void>(context.Wait(platform::kHour));
          waited = true;
        },
        [&] { clock->HoldWaits(false); });
    ASSERT_TRUE(clock->AwaitWaiters(1));
    EXPECT_FALSE(thread.Join(10ms));
    EXPECT_FALSE(waited.load());
  }
  EXPECT_TRUE(waited.load());
}

}  // namespace
}  // namespace korva::support
