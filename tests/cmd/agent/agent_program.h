// Helpers of the agent program's tests: the built `agent` binary run as a user runs it, with
// exactly the settings a test gives, its standard output and error read back as log lines,
// and a datagram socket that stands in for systemd's notification socket.
//
// One test thread uses each helper.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace korva::cmd::agent::testing {

// One text log line: its attributes ("time", "level", "source", "msg", ...), values unquoted.
using LogLine = std::map<std::string, std::string>;

// The attributes of a line of the text handler, or nothing for another line.
inline std::optional<LogLine> ParseLogLine(std::string_view line) {
  if (!line.starts_with("time=")) {
    return std::nullopt;
  }
  LogLine attributes;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t equals = line.find('=', at);
    if (equals == std::string_view::npos) {
      break;
    }
    const std::string key(line.substr(at, equals - at));
    std::string value;
    at = equals + 1;
    if (at < line.size() && line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
          const char escaped = line[++at];
          value += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        } else {
          value += line[at];
        }
      }
      ++at;  // the closing quote
    } else {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      value = line.substr(at, end - at);
      at = end;
    }
    attributes[key] = std::move(value);
    while (at < line.size() && line[at] == ' ') {
      ++at;
    }
  }
  return attributes;
}

// The test's own environment variables that the child needs: the sanitizers' options, and the
// time zone, so that the program shows local times in the zone the test expects them in.
inline std::map<std::string, std::string> InheritedVariables() {
  std::map<std::string, std::string> variables;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name); value != nullptr) {  // NOLINT(concurrency-mt-unsafe)
      variables[name] = value;
    }
  }
  return variables;
}

// The agent binary, started with exactly `settings` as its environment (besides the inherited
// variables above) and `arguments`, and with the open-file limit `open_files` when given.
class AgentProgram {
 public:
  explicit AgentProgram(const std::map<std::string, std::string>& settings,
                        const std::vector<std::string>& arguments = {"-verbose"},
                        std::optional<rlimit> open_files = std::nullopt) {
    std::vector<std::string> argv{"/usr/bin/env", "-i"};
    std::map<std::string, std::string> variables = InheritedVariables();
    variables.insert(settings.begin(), settings.end());
    for (const auto& [name, value] : variables) {
      argv.push_back(name + "=" + value);
    }
    argv.emplace_back(KORVA_AGENT_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    platform::Result<support::ChildProcess> process =
        support::ChildProcess::Start(argv, output_path_, open_files);
    if (process) {
      process_.emplace(std::move(*process));
    } else {
      start_error_ = process.error().Text();
    }
  }

  AgentProgram(const AgentProgram&) = delete;
  AgentProgram& operator=(const AgentProgram&) = delete;
  // Prints the agent's output when the test has failed, for the failure's diagnosis; the agent
  // is then killed if it still runs.
  ~AgentProgram() {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "--- the agent's output:\n%s--- end of the agent's output\n",
                   Output().c_str());
    }
  }

  bool Started() const { return process_.has_value(); }
  const std::string& StartError() const { return start_error_; }

  // Standard output and error so far.
  std::string Output() const { return platform::ReadFile(output_path_).value_or(""); }
  std::vector<LogLine> Lines() const {
    std::vector<LogLine> lines;
    std::istringstream output(Output());
    for (std::string line; std::getline(output, line);) {
      if (std::optional<LogLine> parsed = ParseLogLine(line)) {
        lines.push_back(std::move(*parsed));
      }
    }
    return lines;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (LogLine& line : Lines()) {
      messages.push_back(std::move(line["msg"]));
    }
    return messages;
  }
  // The lines with this message, in order.
  std::vector<LogLine> Find(std::string_view message) const {
    std::vector<LogLine> found;
    for (LogLine& line : Lines()) {
      if (line["msg"] == message) {
        found.push_back(std::move(line));
      }
    }
    return found;
  }
  std::size_t Count(std::string_view message) const { return Find(message).size(); }
  // Waits (a bounded real time) until `count` lines with this message have been written.
  bool WaitFor(std::string_view message, std::size_t count = 1) const {
    return support::Eventually([&] { return Count(message) >= count; });
  }

  pid_t Pid() const { return process_->Pid(); }
  // Whether the program still runs.
  bool Running() { return !process_->Poll(); }
  void Signal(int signal) { ::kill(process_->Pid(), signal); }
  // The exit status once the program has ended, waiting a bounded real time.
  std::optional<int> Wait() { return process_->Wait(std::chrono::seconds(20)); }
  // Sends `signal` and waits for the end; the exit status.
  int Stop(int signal = SIGTERM) { return process_->Stop(signal, std::chrono::seconds(20)); }

 private:
  support::TempDir folder_{"korva-agent-output"};
  std::string output_path_ = folder_.File("output");
  std::optional<support::ChildProcess> process_;
  std::string start_error_;
};

// A datagram socket in place of systemd's notification socket: what the agent reports.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    bound_ =
        fd_ && ::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }

  bool Bound() const { return bound_; }
  const std::string& Path() const { return path_; }

  // The next report, or nothing within a bounded real time.
  std::optional<std::string> Receive() {
    pollfd ready{.fd = fd_.Get(), .events = POLLIN};
    if (::poll(&ready, 1, kWaitMs) != 1) {
      return std::nullopt;
    }
    std::string report(4096, '\0');
    const ssize_t got = ::recv(fd_.Get(), report.data(), report.size(), 0);
    if (got < 0) {
      return std::nullopt;
    }
    report.resize(static_cast<std::size_t>(got));
    return report;
  }

 private:
  static constexpr int kWaitMs = 20'000;
  std::string path_;
  platform::UniqueFd fd_;
  bool bound_ = false;
};

// Holds the stand-in server's answers back until the test opens it; opens when it goes, so that
// no connection thread of the server is left waiting.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { Open(); }

  void Pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace korva::cmd::agent::testing
