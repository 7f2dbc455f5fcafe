// PowerShell: one long-lived PowerShell process that runs commands one at a time.
//
// The shell (`powershell.exe` on Windows, `pwsh` found on PATH elsewhere) is started with
// "-NoExit", "-Command", "-" and reads one command after another on its standard input. After
// each command the runner sends a statement that writes a fresh random marker line on both
// standard output and standard error, and reads each stream up to its marker: what came before
// is the command's own output and error. The shell inherits this process's environment but for
// the variables the options withhold. A command that writes anything on standard error
// fails with that text and the command. A shell that dies fails the command at once; one that
// stays silent, or stops taking input, fails it after the time limit; none hangs the caller.
//
// One thread at a time; the process is ended by Close or by the destructor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/unique_fd.h"

namespace korva::platform {

struct PowerShellOptions {
  // The program, looked up on PATH when it holds no "/".
  std::string program =
#ifdef _WIN32
      "powershell.exe";
#else
      "pwsh";
#endif
  // How long one command may take before the runner gives up on it.
  Duration command_time_limit = kMinute * 2;
  // Variables of this process left out of the shell's environment: credentials that the shell,
  // its profile scripts and its modules have no use for.
  std::vector<std::string> withheld_variables;
};

class PowerShell {
 public:
  struct Output {
    std::string out;
    std::string err;
  };

  static Result<std::unique_ptr<PowerShell>> Start(PowerShellOptions options = {});

  PowerShell(const PowerShell&) = delete;
  PowerShell& operator=(const PowerShell&) = delete;
  ~PowerShell();

  // Runs one command; the standard output of a command that succeeded, or its error.
  Result<Output> Execute(std::string_view command);

  // Sends "exit", closes the shell's input and waits for it to end.
  Error Close();

 private:
  using Deadline = std::chrono::steady_clock::time_point;

  PowerShell(PowerShellOptions options, pid_t pid, UniqueFd input, UniqueFd output, UniqueFd error);
  Error WriteAll(std::string_view text, Deadline deadline);
  Error ReadUntilMarkers(std::string_view marker, Deadline deadline, Output& output);
  // Ends a shell that missed the command's time limit; the error that says so.
  Error GiveUp();

  PowerShellOptions options_;
  pid_t pid_;
  // This process's ends of the shell's standard input, output and error.
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd error_;
  bool closed_ = false;
};

}  // namespace korva::platform
