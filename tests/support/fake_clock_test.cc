#include "tests/support/fake_clock.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

namespace korva::support {
namespace {

using std::chrono_literals::operator""ms;

// Code under test that never reaches its wait fails the test with a reason, not by a hang.
TEST(FakeClockTest, AwaitingWaitsThatDoNotComeEndsAndFailsTheTest) {
  FakeClock clock;
  clock.HoldWaits(true);
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(clock.AwaitWaiters(1, 10ms)),
                          "the fake clock awaited 1 held wait(s) for 10 ms, and 0 came");
}

}  // namespace
}  // namespace korva::support
