#include "platform/powershell.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "platform/system_error.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX names it nowhere else

namespace korva::platform {
namespace {

std::string NewMarker() {
  std::random_device random;
  return fmt::format("korva-end-{:08x}{:08x}{:08x}{:08x}", random(), random(), random(), random());
}

// The end of the text before the marker's line, or npos while the marker line has not come.
std::size_t MarkerLine(const std::string& buffer, std::string_view marker) {
  for (std::size_t at = buffer.find(marker); at != std::string::npos;
       at = buffer.find(marker, at + 1)) {
    const bool starts_line = at == 0 || buffer[at - 1] == '\n';
    const std::size_t after = at + marker.size();
    const bool ends_line =
        (after < buffer.size() && buffer[after] == '\n') ||
        (after + 1 < buffer.size() && buffer[after] == '\r' && buffer[after + 1] == '\n');
    if (starts_line && ends_line) {
      return at;
    }
  }
  return std::string::npos;
}

// How long a shell may take to exit once told to.
constexpr Duration kExitGrace = kSecond * 10;

// What remains until `deadline`, in whole milliseconds for poll.
std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
}

// This process's environment ("NAME=value" entries) without the variables named in `withheld`.
std::vector<char*> ShellEnvironment(const std::vector<std::string>& withheld) {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const std::string_view name = variable.substr(0, variable.find('='));
    if (std::ranges::find(withheld, name) == withheld.end()) {
      kept.push_back(*entry);
    }
  }
  kept.push_back(nullptr);
  return kept;
}

// The two ends of a new pipe or socket pair: this process keeps the first, the shell gets the
// second.
struct Ends {
  UniqueFd ours;
  UniqueFd shells;
};

Ends Adopt(const std::array<int, 2>& fds) { return {UniqueFd(fds[0]), UniqueFd(fds[1])}; }

}  // namespace

Result<std::unique_ptr<PowerShell>> PowerShell::Start(PowerShellOptions options) {
  // The shell's input is a socket, not a pipe, so that writing to a shell that died fails with
  // an error instead of raising SIGPIPE in this process.
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) {
    return Fail(SystemError("failed to make the shell's input", errno));
  }
  Ends input = Adopt(fds);
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return Fail(SystemError("failed to make the shell's output", errno));
  }
  Ends output = Adopt(fds);
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return Fail(SystemError("failed to make the shell's error output", errno));
  }
  Ends error = Adopt(fds);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.shells.Get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.shells.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.shells.Get(), STDERR_FILENO);
  std::vector<std::string> arguments{options.program, "-NoExit", "-Command", "-"};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> environment = ShellEnvironment(options.withheld_variables);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, options.program.c_str(), &actions, nullptr, argv.data(),
                                     environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // The shell has its own copies now: this process keeps only its ends, so that it sees the
  // shell's output come to an end when the shell goes.
  input.shells.Reset();
  output.shells.Reset();
  error.shells.Reset();
  if (spawned != 0) {
    return Fail(SystemError("failed to start", options.program, spawned));
  }
  return std::unique_ptr<PowerShell>(new PowerShell(std::move(options), pid, std::move(input.ours),
                                                    std::move(output.ours), std::move(error.ours)));
}

PowerShell::PowerShell(PowerShellOptions options, pid_t pid, UniqueFd input, UniqueFd output,
                       UniqueFd error)
    : options_(std::move(options)),
      pid_(pid),
      input_(std::move(input)),
      output_(std::move(output)),
      error_(std::move(error)) {}

PowerShell::~PowerShell() { static_cast<void>(Close()); }

Result<PowerShell::Output> PowerShell::Execute(std::string_view command) {
  if (closed_) {
    return Fail(Error::New("the shell is closed"));
  }
  // One limit for the whole command: a shell that stops taking input is as stuck as one that
  // stops answering.
  const Deadline deadline =
      std::chrono::steady_clock::now() + options_.command_time_limit.ToChrono();
  const std::string marker = NewMarker();
  const std::string text =
      fmt::format("{}\necho '{}'; [Console]::Error.WriteLine('{}')\n", command, marker, marker);
  if (Error error = WriteAll(text, deadline)) {
    return Fail(Error::Wrap(fmt::format("failed to write the command: {}", command), error));
  }

  Output output;
  if (Error error = ReadUntilMarkers(marker, deadline, output)) {
    return Fail(Error::Wrap(fmt::format("failed to run the command: {}", command), error));
  }
  if (!output.err.empty()) {
    while (!output.err.empty() && (output.err.back() == '\n' || output.err.back() == '\r')) {
      output.err.pop_back();
    }
    return Fail(Error::New(fmt::format("{}: {}", output.err, command)));
  }
  return output;
}

Error PowerShell::WriteAll(std::string_view text, Deadline deadline) {
  while (!text.empty()) {
    const ssize_t written =
        ::send(input_.Get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return SystemError("the shell does not take input", errno);
    }
    // The shell's input is full: wait until it takes more, within the command's limit.
    const std::chrono::milliseconds left = TimeLeft(deadline);
    if (left.count() <= 0) {
      return GiveUp();
    }
    pollfd watched{.fd = input_.Get(), .events = POLLOUT};
    if (::poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return SystemError("failed to wait for the shell", errno);
    }
  }
  return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it ends the shell
Error PowerShell::GiveUp() {
  // A shell that does not answer is of no further use: end it, so that what follows fails at
  // once instead of waiting out the limit again.
  ::kill(pid_, SIGKILL);
  return Error::New(fmt::format("no answer within {}", options_.command_time_limit.String()));
}

Error PowerShell::ReadUntilMarkers(std::string_view marker, Deadline deadline, Output& output) {
  std::string out;
  std::string err;
  std::size_t out_end = std::string::npos;
  std::size_t err_end = std::string::npos;
  std::array<char, 4096> buffer{};
  while (out_end == std::string::npos || err_end == std::string::npos) {
    const std::chrono::milliseconds left = TimeLeft(deadline);
    if (left.count() <= 0) {
      return GiveUp();
    }
    std::array<pollfd, 2> watched{
        {{.fd = out_end == std::string::npos ? output_.Get() : -1, .events = POLLIN},
         {.fd = err_end == std::string::npos ? error_.Get() : -1, .events = POLLIN}}};
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return SystemError("failed to wait for the shell", errno);
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return Error::New("the shell has ended");
      }
      std::string& stream = i == 0 ? out : err;
      stream.append(buffer.data(), static_cast<std::size_t>(got));
      (i == 0 ? out_end : err_end) = MarkerLine(stream, marker);
    }
  }
  out.resize(out_end);
  err.resize(err_end);
  output = Output{.out = std::move(out), .err = std::move(err)};
  return {};
}

Error PowerShell::Close() {
  if (closed_) {
    return {};
  }
  closed_ = true;
  static constexpr std::string_view kExit = "exit\n";
  // Never waits: a shell that takes no input ends all the same when its input closes.
  static_cast<void>(::send(input_.Get(), kExit.data(), kExit.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
  input_.Reset();
  // Drain what the shell still writes, so that it is never stuck on a full pipe while exiting,
  // and end it for good when it does not exit within the grace period.
  const auto deadline = std::chrono::steady_clock::now() + kExitGrace.ToChrono();
  std::array<char, 4096> buffer{};
  while (output_ || error_) {
    const std::chrono::milliseconds left = TimeLeft(deadline);
    if (left.count() <= 0) {
      ::kill(pid_, SIGKILL);
      break;
    }
    std::array<pollfd, 2> watched{
        {{.fd = output_.Get(), .events = POLLIN}, {.fd = error_.Get(), .events = POLLIN}}};
    if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 &&
        errno != EINTR) {
      ::kill(pid_, SIGKILL);
      break;
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd >= 0 && watched[i].revents != 0 &&
          ::read(watched[i].fd, buffer.data(), buffer.size()) <= 0) {
        (i == 0 ? output_ : error_).Reset();
      }
    }
  }
  output_.Reset();
  error_.Reset();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      return SystemError("failed to wait for the shell to end", errno);
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return Error::New(fmt::format("the shell ended with status {}", WEXITSTATUS(status)));
  }
  return {};
}

}  // namespace korva::platform
