// ChildProcess: a program that a test starts itself, ended and reaped when its owner goes
// (also when a test fails half-way).
//
// Standard output and error go to a file, for the test's own diagnostics. The process is also
// killed when the thread that started it ends, so that a test program that crashes leaves no
// server behind: start processes from the test's main thread. One owner; not shared between
// threads.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace korva::support {

class ChildProcess {
 public:
  // Starts `argv[0]` (a path) with `argv`, its output appended to `output_path`, and with
  // `open_files` as its open-file limit (RLIMIT_NOFILE) when given.
  static platform::Result<ChildProcess> Start(const std::vector<std::string>& argv,
                                              const std::string& output_path,
                                              std::optional<rlimit> open_files = std::nullopt);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops the process (SIGKILL) if it still runs.
  ~ChildProcess();

  pid_t Pid() const { return pid_; }

  // The exit status once the process has ended, nullopt while it runs.
  std::optional<int> Poll();
  // Sends `signal`, waits up to `limit` for the end, then kills it; the exit status.
  int Stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the end for at most `limit`; the exit status, or nullopt if it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end (at most a minute); its output on failure is in the error.
platform::Error RunToEnd(const std::vector<std::string>& argv, const std::string& output_path);

}  // namespace korva::support
