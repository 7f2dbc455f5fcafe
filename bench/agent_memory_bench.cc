// The agent's memory: the peak resident set (VmHWM) of the built `agent` (Release) idle, and
// while 8192 messages wait in its channel.
//
//   agent_memory_bench
//
// Idle: after start-up and one delivered change (connections made). Full: the server holds its
// answer to the next change back, so the agent waits on it while the notifier pushes 8193 more;
// the queue receiver moves 8192 of them into the channel, which then is full. The agent runs
// with -verbose: its "waiting messages ..." lines tell how many the receiver has taken.
// Goals: under 20 MB idle, under 40 MB with the channel full.
#include <cstdio>
#include <string>

#include "agent_rig.h"
#include "platform/channel.h"

namespace {

constexpr std::size_t kChannelCapacity = 8192;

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
  bool first = true;
  server.HoldAnswers([&] {
    if (!first) {
      release.Receive();  // held until the measure is taken
    }
    first = false;
  });

  rig.Send(0);
  if (!server.AwaitArrival(0)) {
    korva::bench::Fail("the first change did not arrive");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the agent settle
  const long idle_peak = rig.StatusKB("VmHWM");
  const long idle_now = rig.StatusKB("VmRSS");

  // One change held at the server, 8192 in the channel, one more in the receiver's hands.
  for (std::size_t number = 1; number <= kChannelCapacity + 2; ++number) {
    rig.Send(number);
  }
  const std::size_t wanted = 1 + 1 + 1 + kChannelCapacity;  // the lines before changes 0, 1, 2..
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
  std::printf("agent, 8192 in the channel: peak %6.1f MB   now %6.1f MB   (goal: under 40 MB)\n",
              megabytes(full_peak), megabytes(full_now));
  if (!server.AwaitArrival(kChannelCapacity + 2)) {
    korva::bench::Fail("the held changes were not delivered");
  }
  return 0;
}
