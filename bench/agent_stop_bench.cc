// The agent's stop under a server that does not deliver: the built `agent` (Release) with 100
// changes queued, stopped with SIGTERM as a service manager stops it, against a server that
// takes each request and never answers, and against one that answers 503 to every update. The
// default retry settings apply.
//
//   agent_stop_bench
//
// Reported for each: how long the stop took, the exit status, and what the recovery folder
// then holds (files, and how many of them decipher to one of the changes sent). Goal: the
// stop ends within the grace period (20 s) plus a second, with status 0, and the folder holds
// every change that was not delivered.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "agent_rig.h"
#include "encoding/cipher.h"
#include "message/password_data.h"
#include "platform/file.h"
#include "platform/json/record.h"

namespace {

namespace fs = std::filesystem;
namespace bench = korva::bench;

constexpr std::size_t kChanges = 100;
constexpr char kRecoveryKey[] = "0123456789abcdef0123456789abcdef";  // the rig's

std::size_t CountLines(const std::string& log, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// How many files the folder holds, and how many distinct changes sent they decipher to.
std::pair<std::size_t, std::size_t> Kept(const std::string& folder) {
  std::size_t files = 0;
  std::set<std::string> changes;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    ++files;
    const std::string text = korva::platform::ReadFile(entry.path()).value_or("");
    const korva::platform::Result<std::string> json = korva::encoding::Decrypt(kRecoveryKey, text);
    korva::message::PasswordData change;
    if (json && !korva::platform::json::Unmarshal(*json, change) && change.Username == "jdoe" &&
        change.Password.starts_with("load-")) {
      changes.insert(change.Password);
    }
  }
  return {files, changes.size()};
}

void Measure(const char* name, int api_port) {
  bench::Rig rig({"-verbose"}, {{"API_PORT", std::to_string(api_port)}});
  for (std::size_t number = 0; number < kChanges; ++number) {
    rig.Send(number, static_cast<std::int64_t>(number));
  }
  // Every change taken from the socket: the receiver waits for the next one.
  if (!korva::support::Eventually(
          [&] { return CountLines(rig.AgentLog(), "waiting messages ...") >= kChanges + 1; },
          std::chrono::seconds(60))) {
    bench::Fail("the changes did not reach the agent");
  }
  const bench::Clock::time_point asked = bench::Clock::now();
  const int status = rig.StopAgent(std::chrono::seconds(40));
  const double seconds = std::chrono::duration<double>(bench::Clock::now() - asked).count();
  const auto [files, changes] = Kept(rig.RecoveryFolder());
  std::printf(
      "%-14s stop %.2f s, status %d, recovery folder %zu files holding %zu of %zu changes\n", name,
      seconds, status, files, changes, kChanges);
  if (status != 0) {
    std::printf("%s\n", rig.AgentLog().c_str());
  }
}

}  // namespace

int main() {
  {
    const korva::support::SilentServer silent;
    Measure("silent server", silent.Port());
  }
  {
    korva::support::StandInServer busy;
    busy.Respond("PUT", "/p/password", korva::support::Reply::Json(503, R"({"message":"busy"})"));
    busy.Respond("POST", "/p/history", korva::support::Reply::Json(503, R"({"message":"busy"})"));
    Measure("503 server", busy.Port());
  }
  return 0;
}
