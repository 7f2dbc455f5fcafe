/*
 * Turns asynchronous signals into bytes on a pipe that an ordinary thread can read. Start claims a
 * slot in a process-wide table for each signal and installs one shared handler, which looks up the
 * slot and writes the signal's number to that watch's pipe. Wait reads the numbers back in order,
 * and Stop undoes the claims and queues a zero byte that ends the waiting.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "platform/system_error.h"

namespace korva::platform {
namespace {

constexpr std::size_t kSignalLimit = 65;

// Per signal: the write end of its watch's pipe, plus one (0: not watched). A signal handler can
// reach nothing but such plain, constantly initialised state.
constinit std::array<std::atomic<int>, kSignalLimit> watch_pipes{};

constexpr unsigned char kStopByte = 0;

// Runs in signal context, so it uses only an atomic load and write. It puts errno back because it
// may interrupt code that is about to read it.
extern "C" void QueueSignal(int signal) {
  const int saved_errno = errno;
  const int pipe_plus_one = watch_pipes[static_cast<std::size_t>(signal)].load();
  if (pipe_plus_one != 0) {
    const auto byte = static_cast<unsigned char>(signal);
    static_cast<void>(::write(pipe_plus_one - 1, &byte, 1));
  }
  errno = saved_errno;
}

}  // namespace

Result<std::unique_ptr<SignalWatch>> SignalWatch::Start(std::vector<int> signals) {
  for (const int signal : signals) {
    // A number must index the table and fit in one byte, and zero is kept for the stop byte.
    if (signal <= 0 || static_cast<std::size_t>(signal) >= kSignalLimit || signal > 255) {
      return Fail(Error::New(fmt::format("signal {} cannot be watched", signal)));
    }
  }
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return Fail(SystemError("failed to make a signal pipe", errno));
  }
  std::unique_ptr<SignalWatch> watch(
      new SignalWatch(std::move(signals), UniqueFd(fds[0]), UniqueFd(fds[1])));
  for (const int signal : watch->signals_) {
    int unwatched = 0;
    // The slot is claimed before the handler is installed, so that a signal arriving at once finds
    // its pipe. Descriptor 7 is stored as 8, which leaves 0 free to mean unwatched. A signal
    // listed twice fails here on its second turn.
    if (!watch_pipes[static_cast<std::size_t>(signal)].compare_exchange_strong(
            unwatched, watch->write_end_.Get() + 1)) {
      watch->signals_.resize(watch->previous_.size());  // release only what this watch took
      return Fail(Error::New(fmt::format("signal {} is watched already", signal)));
    }
    struct sigaction action {};
    action.sa_handler = QueueSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) {
      watch_pipes[static_cast<std::size_t>(signal)].store(0);
      watch->signals_.resize(watch->previous_.size());
      return Fail(SystemError(fmt::format("failed to catch signal {}", signal), errno));
    }
    // previous_ grows only after a signal is fully set up, so its size tells how many signals Stop
    // has to release.
    watch->previous_.push_back(previous);
  }
  return watch;
}

SignalWatch::SignalWatch(std::vector<int> signals, UniqueFd read_end, UniqueFd write_end)
    : signals_(std::move(signals)),
      read_end_(std::move(read_end)),
      write_end_(std::move(write_end)) {}

SignalWatch::~SignalWatch() { Stop(); }

std::optional<int> SignalWatch::Wait() {
  while (true) {
    unsigned char byte = kStopByte;
    const ssize_t got = ::read(read_end_.Get(), &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != 1 || byte == kStopByte) {
      return std::nullopt;
    }
    return byte;
  }
}

void SignalWatch::Stop() {
  const std::lock_guard lock(stop_mutex_);
  if (stopped_) {
    return;
  }
  stopped_ = true;
  // The old action comes back before the slot is freed; otherwise another watch could claim the
  // signal and have its handler overwritten here.
  for (std::size_t i = 0; i < previous_.size(); ++i) {
    ::sigaction(signals_[i], &previous_[i], nullptr);
    watch_pipes[static_cast<std::size_t>(signals_[i])].store(0);
  }
  const unsigned char stop = kStopByte;
  static_cast<void>(::write(write_end_.Get(), &stop, 1));
}

}  // namespace korva::platform
