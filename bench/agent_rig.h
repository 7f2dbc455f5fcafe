// The end-to-end benchmarks' rig: the built `agent` program run against the tests' own peers on
// loopback (slapd over ldaps://, the in-process stand-in server, a ZeroMQ notifier), with the
// moment each password update reaches the server recorded, and the agent's memory read from
// /proc.
//
// One driver thread; the server records from its connection threads.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/file.h"
#include "support/agent_directory.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/notifier.h"
#include "support/slapd.h"
#include "support/temp_dir.h"
#include "tests/support/stand_in_server.h"

namespace korva::bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// Each change carries its number in its password, "load-<n>", so that the server can tell
// which change has arrived.
inline std::string LoadPassword(std::size_t number) { return fmt::format("load-{}", number); }

// The stand-in server, recording when the update of each change arrives. It wakes a waiting
// driver only when the change that the driver awaits has come: a wake for every arrival would
// cost each answer a system call that the floor client's answers do not pay.
class RecordingServer {
 public:
  RecordingServer() {
    server_.Handle("PUT", "/p/password", [this](const support::RecordedRequest& request) {
      const Clock::time_point now = Clock::now();
      if (hold_) {
        hold_();
      }
      constexpr std::string_view kMark = R"("password":"load-)";
      if (const std::size_t at = request.body.find(kMark); at != std::string::npos) {
        const std::size_t number = std::stoul(request.body.substr(at + kMark.size()));
        const std::lock_guard lock(mutex_);
        arrivals_[number] = now;
        if (awaited_ == number) {
          arrived_.notify_all();
        }
      }
      return support::Reply::Json(200, R"({"notificationID":"n"})");
    });
    server_.Respond("POST", "/p/history", support::Reply::Json(200, "{}"));
  }

  int Port() const { return server_.Port(); }
  std::string URL(std::string_view path) const { return server_.BaseURL() + std::string(path); }

  // Runs before each update is answered (to hold the answers back).
  void HoldAnswers(std::function<void()> hold) { hold_ = std::move(hold); }

  // When change `number` arrived; waits a bounded time for it.
  std::optional<Clock::time_point> AwaitArrival(std::size_t number) {
    std::unique_lock lock(mutex_);
    awaited_ = number;
    const bool arrived = arrived_.wait_for(lock, std::chrono::seconds(30),
                                           [&] { return arrivals_.contains(number); });
    awaited_.reset();
    if (!arrived) {
      return std::nullopt;
    }
    return arrivals_[number];
  }
  void Forget() {
    const std::lock_guard lock(mutex_);
    arrivals_.clear();
  }

 private:
  std::function<void()> hold_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::size_t, Clock::time_point> arrivals_;
  std::optional<std::size_t> awaited_;
  support::StandInServer server_;  // last: its threads go before what they use
};

// The directory, the server and the agent program, started in that order. `settings` replace
// or add to the agent's own (another server's port, say).
class Rig {
 public:
  static constexpr std::int64_t kChangedAt = 1'786'000'000'000;

  explicit Rig(const std::vector<std::string>& agent_arguments = {},
               const std::map<std::string, std::string>& settings = {}) {
    support::TrustTestCertificate();
    platform::Result<std::unique_ptr<support::AgentDirectory>> directory =
        support::AgentDirectory::Launch();
    if (!directory) {
      Fail(directory.error().Text());
    }
    directory_ = std::move(*directory);

    std::vector<std::string> argv{"/usr/bin/env", "-i"};
    std::map<std::string, std::string> environment = AgentSettings();
    for (const auto& [name, value] : settings) {
      environment.insert_or_assign(name, value);
    }
    for (const auto& [name, value] : environment) {
      argv.push_back(name + "=" + value);
    }
    argv.emplace_back(KORVA_AGENT_BINARY);
    argv.insert(argv.end(), agent_arguments.begin(), agent_arguments.end());
    platform::Result<support::ChildProcess> agent =
        support::ChildProcess::Start(argv, folder_.File("agent.log"));
    if (!agent) {
      Fail(agent.error().Text());
    }
    agent_.emplace(std::move(*agent));
    if (!support::Eventually(
            [&] { return AgentLog().find("use authProvider") != std::string::npos; },
            std::chrono::seconds(30))) {
      Fail("the agent did not start:\n" + AgentLog());
    }
    notifier_ = std::make_unique<support::Notifier>(SocketPath());
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig() {
    notifier_.reset();
    if (agent_) {
      agent_->Stop(SIGTERM, std::chrono::seconds(30));
    }
  }

  const support::Slapd& Directory() const { return *directory_->slapd; }
  RecordingServer& Server() { return server_; }
  pid_t AgentPid() const { return agent_->Pid(); }

  // Sends change `number` for jdoe, made `later` milliseconds after the rig's time of change.
  void Send(std::size_t number, std::int64_t later = 0) {
    if (!notifier_->SendNotification(
            {.Username = "jdoe", .Password = LoadPassword(number), .UnixMilli = kChangedAt + later},
            platform::ByteOrder::LittleEndian())) {
      Fail("the notifier could not send");
    }
  }

  // Stops the agent as a service manager does (SIGTERM), killing it after `limit`; its exit
  // status (128 + 9 when killed).
  int StopAgent(std::chrono::seconds limit) {
    notifier_.reset();
    const int status = agent_->Stop(SIGTERM, limit);
    agent_.reset();
    return status;
  }

  std::string RecoveryFolder() const { return folder_.File("recovery"); }

  // The agent's socket, for notifiers of a benchmark's own.
  std::string SocketPath() const { return folder_.File("run/agent.sock"); }

  std::string AgentLog() const {
    return platform::ReadFile(folder_.File("agent.log")).value_or("");
  }

  // A value of /proc/<pid>/status in kB, such as "VmHWM" (peak resident set) or "VmRSS".
  long StatusKB(std::string_view key) const {
    std::ifstream status(fmt::format("/proc/{}/status", agent_->Pid()));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
        return std::stol(line.substr(key.size() + 1));
      }
    }
    return -1;
  }

 private:
  std::map<std::string, std::string> AgentSettings() const {
    const support::Slapd& slapd = *directory_->slapd;
    return {
        {"API_SCHEME", "http"},
        {"API_HOST", "127.0.0.1"},
        {"API_PORT", std::to_string(server_.Port())},
        {"API_BASIC_AUTH_USER", "bench"},
        {"API_BASIC_AUTH_PASSWORD", "bench-password"},
        {"KORVA_SOCKET_PATH", SocketPath()},
        {"KORVA_RECOVERY_PATH", folder_.File("recovery")},
        {"KORVA_RECOVERY_KEY", "0123456789abcdef0123456789abcdef"},
        {"AD_SCHEME", "ldaps"},
        {"AD_PORT", std::to_string(slapd.LdapsPort())},
        {"AD_BIND_DN", support::Slapd::kBindDN},
        {"AD_BIND_PASSWORD", support::Slapd::kBindPassword},
        {"AD_SEARCH_BASE", support::Slapd::kBaseDN},
        {"LDAPTLS_CACERT", support::TrustTestCertificate()},
    };
  }

  support::TempDir folder_{"korva-bench"};
  std::unique_ptr<support::AgentDirectory> directory_;
  RecordingServer server_;
  std::optional<support::ChildProcess> agent_;
  std::unique_ptr<support::Notifier> notifier_;
};

// The median, the 99th percentile and the mean of a set of spans, in microseconds.
struct Summary {
  double median = 0;
  double p99 = 0;
  double mean = 0;
};

inline Clock::duration Total(const std::vector<Clock::duration>& spans) {
  Clock::duration total{};
  for (const Clock::duration span : spans) {
    total += span;
  }
  return total;
}

inline Summary Summarise(std::vector<Clock::duration> spans) {
  if (spans.empty()) {
    return {};
  }
  std::ranges::sort(spans);
  const auto micros = [](Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
  };
  return {.median = micros(spans[spans.size() / 2]),
          .p99 = micros(spans[std::min(spans.size() - 1, spans.size() * 99 / 100)]),
          .mean = micros(Total(spans)) / static_cast<double>(spans.size())};
}

}  // namespace korva::bench
