// The agent's memory against a server whose answers have no end: the peak resident set (VmHWM)
// of the built `agent` (Release) while the server answers each password update with 300 MB, and
// then with a gzip body of a few megabytes that decodes to 1 GiB.
//
//   agent_answer_memory_bench
//
// The agent takes 1 MiB of answer at most on these exchanges: each attempt fails past it, is
// retried once (CLIENT_RETRY_MAX=1), and the change is kept for recovery; the history post of
// its failure, answered plainly, marks the end of a phase.
// Goal: under 64 MB through both.
#include <chrono>
#include <cstdio>
#include <string>

#include "agent_rig.h"
#include "tests/support/gzip_bomb.h"

namespace {

constexpr std::size_t kLargeAnswer = 300'000'000;
constexpr std::size_t kBombDecoded = std::size_t{1} << 30U;

}  // namespace

int main() {
  korva::support::StandInServer server;
  server.Respond("POST", "/p/history", korva::support::Reply::Json(200, "{}"));
  korva::bench::Rig rig({},
                        {{"API_PORT", std::to_string(server.Port())}, {"CLIENT_RETRY_MAX", "1"}});
  const long idle_peak = rig.StatusKB("VmHWM");

  // Sends one change; the agent's peak once its failure has been posted.
  std::size_t number = 0;
  const auto peak_after_a_change = [&] {
    const std::size_t posts = server.Requests("POST", "/p/history").size();
    rig.Send(number++);
    if (!korva::support::Eventually(
            [&] { return server.Requests("POST", "/p/history").size() > posts; },
            std::chrono::seconds(60))) {
      korva::bench::Fail("the agent did not report the failed update:\n" + rig.AgentLog());
    }
    return rig.StatusKB("VmHWM");
  };
  server.Respond("PUT", "/p/password", korva::support::Reply::Large(kLargeAnswer));
  const long large_peak = peak_after_a_change();
  const std::string bomb = korva::support::GzipOfZeros(kBombDecoded);
  server.Respond("PUT", "/p/password",
                 korva::support::Reply{.body = bomb, .headers = {{"Content-Encoding", "gzip"}}});
  const long bomb_peak = peak_after_a_change();

  const auto megabytes = [](long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; };
  std::printf("agent idle:                              peak %6.1f MB\n", megabytes(idle_peak));
  std::printf("agent, 300 MB answers:                   peak %6.1f MB   (goal: under 64 MB)\n",
              megabytes(large_peak));
  std::printf("agent, %4.1f MB gzip answers of 1 GiB:    peak %6.1f MB   (goal: under 64 MB)\n",
              static_cast<double>(bomb.size()) / 1e6, megabytes(bomb_peak));
  return 0;
}
