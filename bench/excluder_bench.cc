// The excluder's `default` run: the 51 built-in accounts looked up through the stand-in
// PowerShell and marked on the stand-in server (half of them held there and updated, half
// created), against the shell's own time for the same 51 look-up commands sent straight through
// the PowerShell runner. The difference is what the excluder adds: escaping, logging, and the
// look-up and exclusion requests with their answers.
//
// Each iteration is one whole run; compare the two real times per iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv is POSIX

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "cmd/excluder/commands.h"
#include "cmd/excluder/default_entries.h"
#include "cmd/excluder/dn_lookup.h"
#include "cmd/excluder/requests.h"
#include "platform/env/reader.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "platform/powershell.h"
#include "tests/cmd/excluder/exclusion_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace excluder = korva::cmd::excluder;
namespace platform = korva::platform;
namespace client = korva::client;

// Lines are formatted as in the program, then dropped.
class DiscardedOutput final : public platform::log::Output {
 public:
  void WriteLine(std::string_view /*line*/) override {}
};

struct Account {
  std::string kind;
  std::string name;
};

std::vector<Account> BuiltInAccounts() {
  std::vector<Account> accounts;
  for (const std::string_view user : excluder::kDefaultUsers) {
    accounts.push_back({"user", std::string(user)});
  }
  for (const std::string_view group : excluder::kDefaultGroups) {
    accounts.push_back({"group", std::string(group)});
  }
  return accounts;
}

// The stand-in shell with a directory that knows every built-in account, and the stand-in
// server holding every other one of them; made once for all the benchmarks.
class Setup {
 public:
  static Setup& Get() {
    static Setup setup;
    return setup;
  }

  platform::PowerShell& Shell() { return *shell_; }
  const client::api::Client& Client() const { return *client_; }
  const std::vector<std::string>& Commands() const { return commands_; }

 private:
  Setup() {
    platform::log::SetDefault(std::make_shared<const platform::log::Logger>(
        platform::log::NewTextHandler(std::make_shared<DiscardedOutput>(), {})));
    nlohmann::json directory{{"user", nlohmann::json::object()},
                             {"group", nlohmann::json::object()}};
    const std::vector<Account> accounts = BuiltInAccounts();
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      const Account& account = accounts[i];
      directory[account.kind][account.name] = "CN=" + account.name + ",CN=Users,DC=example,DC=com";
      if (i % 2 == 0) {
        server_.Hold(account.kind, "cn=" + account.name + ",cn=Users,dc=example,dc=com");
      }
      std::string command = excluder::getADFilter(account.kind);
      command.replace(command.find("%s"), 2, excluder::EscapeFilterValue(account.name));
      commands_.push_back(std::move(command));
    }
    std::ofstream(folder_.Path() / "directory.json") << directory.dump();
    // No other thread reads the environment.
    const std::string answers = (folder_.Path() / "directory.json").string();
    ::setenv("STAND_IN_PWSH_DIRECTORY", answers.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    ::unsetenv("STAND_IN_PWSH_LOG");                          // NOLINT(concurrency-mt-unsafe)
    shell_ = std::move(platform::PowerShell::Start(
                           {.program = std::string(KORVA_SOURCE_DIR) + "/tests/fixtures/pwsh/pwsh"})
                           .value());

    client::config::Client settings =
        platform::env::Read<client::config::Client>(platform::env::FixedEnvironment({})).value();
    settings.Host = "127.0.0.1";
    settings.Port = server_.Http().Port();
    client_ = client::api::NewClient(client::api::NullAuthProvider::Shared(), settings);
  }

  excluder::testing::ExclusionServer server_;
  korva::support::TempDir folder_{"excluder-bench"};
  std::unique_ptr<platform::PowerShell> shell_;
  std::optional<client::api::Client> client_;
  std::vector<std::string> commands_;
};

// The shell alone: the 51 look-up commands through the runner.
void BM_ShellLookUps(benchmark::State& state) {
  Setup& setup = Setup::Get();
  for (auto _ : state) {
    for (const std::string& command : setup.Commands()) {
      benchmark::DoNotOptimize(setup.Shell().Execute(command).value());
    }
  }
}
BENCHMARK(BM_ShellLookUps)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's part alone: the look-up and the exclusion request of every account, by DN.
void BM_ServerRequests(benchmark::State& state) {
  Setup& setup = Setup::Get();
  const std::vector<Account> accounts = BuiltInAccounts();
  for (auto _ : state) {
    for (const Account& account : accounts) {
      benchmark::DoNotOptimize(
          excluder::request(platform::Context::Background(), setup.Client(), account.kind,
                            "CN=" + account.name + ",CN=Users,DC=example,DC=com", true));
    }
  }
}
BENCHMARK(BM_ServerRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole `default` run over the same shell and the stand-in server.
void BM_DefaultRun(benchmark::State& state) {
  Setup& setup = Setup::Get();
  excluder::defaultCommand command(setup.Shell());
  platform::flag::FlagSet flags("default");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        command.Execute(platform::Context::Background(), flags, setup.Client()));
  }
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
