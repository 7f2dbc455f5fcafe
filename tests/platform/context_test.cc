/*
 * Exercises cancellation, values, callbacks and waits of Context, some on the system clock and
 * some on a FakeClock installed through WithClock. The system-clock tests cancel from a second
 * thread after a short sleep. The fake clock either lets waits pass at once or, after HoldWaits,
 * keeps them until Advance reaches their end or a cancel arrives. Tests with held waits first
 * hold, then start the waiting thread, then make sure its wait has begun or is recorded, and only
 * then advance.
 */
#include "platform/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "support/eventually.h"
#include "tests/support/bounded_thread.h"
#include "tests/support/fake_clock.h"

namespace korva::platform {
namespace {

using support::FakeClock;

TEST(ContextTest, CancelReachesDescendantsButNotAncestors) {
  const auto [parent, cancel_parent] = Context::Background().WithCancel();
  const auto [child, cancel_child] = parent.WithCancel();
  const auto [grandchild, unused] = child.WithCancel();

  // Cancelling the middle of three contexts shows both directions at once: the grandchild must
  // follow and the parent must not.
  cancel_child();
  EXPECT_TRUE(child.Cancelled());
  EXPECT_TRUE(grandchild.Cancelled());
  EXPECT_FALSE(parent.Cancelled());
  EXPECT_EQ(grandchild.Err(), Canceled());

  cancel_parent();
  cancel_parent();  // idempotent
  EXPECT_TRUE(parent.Cancelled());
  const auto [late, unused_late] = parent.WithCancel();
  EXPECT_TRUE(late.Cancelled()) << "a child of a cancelled context starts cancelled";
  EXPECT_FALSE(Context::Background().Cancelled());
}

TEST(ContextTest, ValuesAreFoundInAncestorsAndSurviveWithoutCancel) {
  static const ContextKey<std::string> kName;
  static const ContextKey<int> kCount;
  const auto [run, cancel] =
      Context::Background().WithValue(kName, std::string("agent")).WithCancel();
  const Context inner = run.WithValue(kCount, 3);

  EXPECT_EQ(*inner.Value(kName), "agent");
  EXPECT_EQ(*inner.Value(kCount), 3);
  // A lookup goes towards ancestors. kCount was set on inner, which lies below run, so run finds
  // nothing.
  EXPECT_EQ(run.Value(kCount), nullptr);

  // Detached before the cancel, so the checks below show that a later cancel of the source does
  // not reach it, though the values do.
  const Context detached = inner.WithoutCancel();
  cancel();
  EXPECT_TRUE(inner.Cancelled());
  EXPECT_FALSE(detached.Cancelled());
  EXPECT_EQ(*detached.Value(kName), "agent");
  EXPECT_EQ(*detached.Value(kCount), 3);
}

TEST(ContextTest, CallbacksRunOnceOnCancelOrAtOnceWhenAlreadyCancelled) {
  const auto [context, cancel] = Context::Background().WithCancel();
  int calls = 0;
  // The returned handle has to stay alive for the callback to remain registered.
  CancelCallback registered = context.OnCancel([&] { ++calls; });
  {
    // This handle dies at the end of the block, before the cancel, and takes its callback with it.
    // Had that one run too, calls would be 101 and not 1.
    CancelCallback dropped = context.OnCancel([&] { calls += 100; });
  }
  cancel();
  cancel();
  EXPECT_EQ(calls, 1);
  // The context is already cancelled, so the callback runs within OnCancel and the count is 2 by
  // the next line.
  CancelCallback late = context.OnCancel([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(ContextTest, SystemWaitEndsEarlyOnCancel) {
  const auto [context, cancel] = Context::Background().WithCancel();
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(context.Wait(kHour), Canceled());
  // The wait asks for an hour and the cancel comes after about 20 ms. A limit of one minute tells
  // the two apart even on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
  canceller.join();
  EXPECT_FALSE(Context::Background().Wait(kMillisecond)) << "a short wait runs to its end";
}

TEST(ContextTest, SystemWaitForTheLongestSpanLastsUntilCancelled) {
  const auto [context, cancel] = Context::Background().WithCancel();
  std::atomic<bool> cancelled{false};
  std::thread canceller([cancel = cancel, &cancelled] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before the cancel, so a wait ended by it must see true. A wait that returned early, say
    // because now plus the largest span overflowed a 64-bit deadline, would most likely still see
    // false.
    cancelled = true;
    cancel();
  });
  const Error waited =
      context.Wait(Duration::Nanoseconds(std::numeric_limits<std::int64_t>::max()));
  EXPECT_TRUE(cancelled) << "the wait ended before it was cancelled";
  EXPECT_EQ(waited, Canceled());
  canceller.join();
}

TEST(ContextTest, FakeClockPassesWaitsAtOnceAndRecordsThem) {
  auto clock = std::make_shared<FakeClock>();
  const Context context = Context::Background().WithClock(clock);
  const Time start = context.Now();
  EXPECT_FALSE(context.Wait(kMinute * 10));
  EXPECT_FALSE(context.Wait(kSecond));
  // No real time is spent: the fake clock itself moves on by the sum of both waits, 601 seconds.
  EXPECT_EQ(context.Now().Sub(start), kMinute * 10 + kSecond);
  EXPECT_EQ(clock->Waits(), (std::vector<Duration>{kMinute * 10, kSecond}));
}

TEST(ContextTest, HeldFakeClockWaitsUntilAdvancedOrCancelled) {
  auto clock = std::make_shared<FakeClock>();
  clock->HoldWaits(true);
  const auto [context, cancel] = Context::Background().WithClock(clock).WithCancel();

  std::atomic<int> passes = 0;
  support::BoundedThread timer(
      [&, context = context] {
        while (!context.Wait(kMinute * 10)) {
          ++passes;
        }
      },
      cancel);
  // Advancing before the thread waits would start its ten minutes from the later time, and two
  // steps of five would no longer reach the end.
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->Advance(kMinute * 5);
  EXPECT_EQ(passes.load(), 0);
  clock->Advance(kMinute * 5);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  // Polled and not read once, because the waiting thread counts its pass some time after Advance
  // has woken it.
  EXPECT_TRUE(support::Eventually([&] { return passes.load() > 0; }))
      << "the Advance to its end did not end the wait";
  // The second wait began at minute 10 and would end at minute 20, so the count must stay at one.
  EXPECT_EQ(passes.load(), 1);
  cancel();
  ASSERT_TRUE(timer.Join()) << "the cancel did not end the wait";
  // A cancelled wait returns an error, which ends the loop without counting a pass.
  EXPECT_EQ(passes.load(), 1);
}

// A cancel that races the advance ending a held wait must not leave the waiter and the
// cancelling thread waiting for each other. The race is narrow: the rounds move the cancel
// across the moment the waiter wakes.
TEST(ContextTest, HeldFakeClockWaitEndsWhenACancelRacesTheAdvance) {
  for (int round = 0; round < 1000; ++round) {
    auto clock = std::make_shared<FakeClock>();
    clock->HoldWaits(true);
    const auto [context, cancel] = Context::Background().WithClock(clock).WithCancel();
    support::BoundedThread waiter([context = context] { static_cast<void>(context.Wait(kMinute)); },
                                  cancel);
    ASSERT_TRUE(clock->AwaitWaiters(1));
    std::atomic<bool> advanced{false};
    std::thread canceller([&advanced, round, cancel = cancel] {
      // Spinning instead of sleeping lets the cancel follow the store below within moments.
      while (!advanced.load()) {
      }
      // The delay grows from 0 to 1980 steps over a hundred rounds and then starts again, so each
      // length is tried ten times. The atomic counter keeps compilers in practice from dropping
      // the loop.
      for (std::atomic<int> spin = 0; spin.load() < (round % 100) * 20;) {
        ++spin;
      }
      cancel();
    });
    clock->Advance(kMinute);
    advanced.store(true);
    canceller.join();
    ASSERT_TRUE(waiter.Join()) << "the waiter and the cancel wait for each other, round " << round;
  }
}

TEST(ContextTest, AHeldWaitCountsAnAdvanceThatComesAsSoonAsTheWaitIsRecorded) {
  // A test may step a timer by its recorded waits alone: an Advance right after a wait shows in
  // Waits() must end that wait, however far the waiting thread has got into it.
  constexpr std::size_t kPasses = 300;
  auto clock = std::make_shared<FakeClock>();
  clock->HoldWaits(true);
  const auto [context, cancel] = Context::Background().WithClock(clock).WithCancel();
  std::atomic<std::size_t> passes = 0;
  std::thread timer([&, context = context] {
    // The count is tested first, so the thread stops after its last pass without starting a wait
    // that nothing would end.
    while (passes < kPasses && !context.Wait(kMinute)) {
      ++passes;
    }
  });
  // One deadline covers all the passes together, which bounds the polling loops even if an Advance
  // is lost.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Goes on only while the passes so far were all counted; after a lost Advance the loop ends and
  // the check below reports it.
  for (std::size_t pass = 1; pass <= kPasses && passes == pass - 1; ++pass) {
    // Watches the recorded waits and not AwaitWaiters, since the moment between recording a wait
    // and blocking in it is what this test is after.
    while (clock->Waits().size() < pass && std::chrono::steady_clock::now() < deadline) {
    }
    clock->Advance(kMinute);
    while (passes < pass && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(passes.load(), kPasses) << "an Advance was lost";
  cancel();  // frees a wait that missed its Advance
  timer.join();
}

}  // namespace
}  // namespace korva::platform
