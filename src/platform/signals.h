// SignalWatch: hands chosen process signals (hang-up, interrupt, terminate) to a thread that
// waits for them, instead of their default action.
//
// While a watch is running, each of its signals is caught and queued for `Wait`; `Stop`
// restores the default action, so that a later signal ends the process as it normally would,
// and wakes a waiting thread. A signal is watched by at most one watch at a time.
//
// `Wait` is for one thread; `Stop` may be called from any thread, any number of times.
#pragma once

#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/unique_fd.h"

namespace korva::platform {

class SignalWatch {
 public:
  // Starts catching `signals`; fails when one of them is watched already or cannot be caught.
  static Result<std::unique_ptr<SignalWatch>> Start(std::vector<int> signals);

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch();

  // The next signal caught, or nullopt once the watch is stopped.
  std::optional<int> Wait();

  void Stop();

 private:
  SignalWatch(std::vector<int> signals, UniqueFd read_end, UniqueFd write_end);

  std::vector<int> signals_;
  // The pipe from the signal handler to `Wait`.
  UniqueFd read_end_;
  UniqueFd write_end_;
  std::vector<struct sigaction> previous_;
  std::mutex stop_mutex_;
  bool stopped_ = false;
};

}  // namespace korva::platform
