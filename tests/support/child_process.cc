#include "support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX's, for execve

namespace korva::support {
namespace {

int ExitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return WEXITSTATUS(wait_status);
  }
  return 128 + WTERMSIG(wait_status);
}

}  // namespace

platform::Result<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                   const std::string& output_path,
                                                   std::optional<rlimit> open_files) {
  // Everything the child needs is made before the fork: after it, only calls that are safe
  // in a copy of a threaded process.
  std::vector<std::string> copies = argv;
  std::vector<char*> arguments;
  for (std::string& argument : copies) {
    arguments.push_back(argument.data());
  }
  arguments.push_back(nullptr);
  const platform::UniqueFd output(
      ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  const platform::UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!output || !input) {
    return platform::Fail(platform::Error::New(
        fmt::format("cannot open {}: {}", output_path, std::generic_category().message(errno))));
  }
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    return platform::Fail(platform::Error::New(
        fmt::format("cannot start {}: {}", argv[0], std::generic_category().message(errno))));
  }
  if (pid == 0) {
    // The child ends with the test process, even one that crashed before its destructors ran.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
      ::_exit(127);
    }
    // A process group of its own, so that no signal meant for the test's group (a shell's, a
    // test runner's, or the kernel's to an orphaned group) reaches it: slapd takes SIGHUP and
    // SIGTERM as the order to shut down, and a paused one was seen to end so.
    ::setpgid(0, 0);
    ::dup2(input.Get(), STDIN_FILENO);
    ::dup2(output.Get(), STDOUT_FILENO);
    ::dup2(output.Get(), STDERR_FILENO);
    if (open_files && ::setrlimit(RLIMIT_NOFILE, &*open_files) != 0) {
      ::_exit(127);
    }
    ::execve(arguments[0], arguments.data(), environ);
    ::_exit(127);
  }
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !status_) {
      Stop(SIGKILL);
    }
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    Stop(SIGKILL);
  }
}

std::optional<int> ChildProcess::Poll() {
  if (!status_ && pid_ > 0) {
    int wait_status = 0;
    if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) {
      status_ = ExitStatusOf(wait_status);
    }
  }
  return status_;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Poll() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds limit) {
  if (!Poll()) {
    ::kill(pid_, signal);
    if (!Wait(limit)) {
      ::kill(pid_, SIGKILL);
      int wait_status = 0;
      ::waitpid(pid_, &wait_status, 0);
      status_ = ExitStatusOf(wait_status);
    }
  }
  return *status_;
}

platform::Error RunToEnd(const std::vector<std::string>& argv, const std::string& output_path) {
  platform::Result<ChildProcess> process = ChildProcess::Start(argv, output_path);
  if (!process) {
    return process.error();
  }
  const std::optional<int> status = process->Wait(std::chrono::minutes(1));
  if (status == 0) {
    return {};
  }
  return platform::Error::New(fmt::format(
      "{} {}: {}", argv[0], status ? fmt::format("ended with status {}", *status) : "hangs",
      platform::ReadFile(output_path).value_or("")));
}

}  // namespace korva::support
