// The agent's memory: the peak resident set (VmHWM) of the built `agent` (Release) idle, under a
// flood of frames larger than any notification, and while 8192 messages wait in its channel.
//
//   agent_memory_bench
//
// Idle: after start-up and one delivered change (connections made). Flood: 150 frames of 10 MB,
// each from a notifier of its own, which the agent's messaging layer refuses by their size (it
// drops the connection) before it holds them; a change sent after them is still delivered.
// Full: the server holds its answer to the next change back, so the agent waits on it while the
// notifier pushes 8193 more; the queue receiver moves 8192 of them into the channel, which then
// is full. The agent runs with -verbose: its "waiting messages ..." lines tell how many the
// receiver has taken, and its "got EOF" lines how many connections it dropped.
// Goals: under 20 MB idle and under the flood, under 40 MB with the channel full.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "agent_rig.h"
#include "platform/channel.h"

namespace {

constexpr std::size_t kChannelCapacity = 8192;
constexpr std::size_t kOversizedFrames = 150;
constexpr std::size_t kOversizedFrameBytes = 10U << 20U;

std::size_t CountLines(const std::string& log, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

int main() {
  korva::bench::Rig rig({"-verbose"});
  korva::bench::RecordingServer& server = rig.Server();
  korva::platform::Channel<int> release(1);
  std::atomic<bool> holding = false;
  server.HoldAnswers([&] {
    if (holding) {
      release.Receive();  // held until the measure is taken
    }
  });

  rig.Send(0);
  if (!server.AwaitArrival(0)) {
    korva::bench::Fail("the first change did not arrive");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the agent settle
  const long idle_peak = rig.StatusKB("VmHWM");
  const long idle_now = rig.StatusKB("VmRSS");

  // Each oversized frame costs its sender the connection: the notifier lives until the agent has
  // dropped it, and a new one sends the next frame.
  const std::vector<std::byte> oversized(kOversizedFrameBytes, std::byte{'x'});
  for (std::size_t frame = 0; frame < kOversizedFrames; ++frame) {
    const std::size_t ends = CountLines(rig.AgentLog(), "got EOF");
    korva::support::Notifier flood(rig.SocketPath());
    if (!flood.Send({oversized})) {
      korva::bench::Fail("an oversized frame could not be sent");
    }
    if (!korva::support::Eventually([&] { return CountLines(rig.AgentLog(), "got EOF") > ends; })) {
      korva::bench::Fail("the agent did not drop an oversized frame");
    }
  }
  rig.Send(1);
  if (!server.AwaitArrival(1)) {
    korva::bench::Fail("the change after the flood did not arrive");
  }
  const long flood_peak = rig.StatusKB("VmHWM");
  const long flood_now = rig.StatusKB("VmRSS");

  // One change held at the server, 8192 in the channel, one more in the receiver's hands.
  holding = true;
  const std::size_t waits_before = CountLines(rig.AgentLog(), "waiting messages ...");
  for (std::size_t number = 2; number <= kChannelCapacity + 3; ++number) {
    rig.Send(number);
  }
  const std::size_t wanted = waits_before + 1 + kChannelCapacity;  // after changes 2, 3, ...
  if (!korva::support::Eventually(
          [&] { return CountLines(rig.AgentLog(), "waiting messages ...") >= wanted; },
          std::chrono::seconds(60))) {
    korva::bench::Fail("the channel did not fill");
  }
  const long full_peak = rig.StatusKB("VmHWM");
  const long full_now = rig.StatusKB("VmRSS");
  release.Close();

  const auto megabytes = [](long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; };
  std::printf("agent idle:                 peak %6.1f MB   now %6.1f MB   (goal: under 20 MB)\n",
              megabytes(idle_peak), megabytes(idle_now));
  std::printf("agent, 150 x 10 MB frames:  peak %6.1f MB   now %6.1f MB   (goal: under 20 MB)\n",
              megabytes(flood_peak), megabytes(flood_now));
  std::printf("agent, 8192 in the channel: peak %6.1f MB   now %6.1f MB   (goal: under 40 MB)\n",
              megabytes(full_peak), megabytes(full_now));
  if (!server.AwaitArrival(kChannelCapacity + 3)) {
    korva::bench::Fail("the held changes were not delivered");
  }
  return 0;
}
