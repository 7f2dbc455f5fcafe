// SocketDeadline: a bound on the whole time of a blocking call on a socket, for libraries (such
// as libldap) whose own time limits count only the silence between two bytes. Armed with a
// limit before the call and disarmed after it: should the deadline pass meanwhile, the socket
// is shut down (shutdown(2), read and write), so that the call blocked on it fails at once, and
// `Disarm` tells that it did.
//
// One watcher thread per SocketDeadline, started when it is made and waiting on a condition
// variable between calls: arming and disarming take a lock and, at most, wake the watcher, so
// that a call's bound costs no thread of its own.
//
// The socket is given by descriptor and may change while armed (a dial learns its socket only
// once connected); the owner keeps the descriptor open until it is replaced with `Watch` or the
// deadline is disarmed, as the watcher may shut it down until then. Any thread may call any
// method; one call at a time is armed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/duration.h"

namespace korva::platform {

class SocketDeadline {
 public:
  // Starts the watcher; throws std::system_error when no thread can be started.
  SocketDeadline();
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;
  // Stops the watcher and waits for it to end.
  ~SocketDeadline();

  // The socket to shut down when the deadline passes; -1 for none. A deadline that has already
  // passed shuts the new socket down at once.
  void Watch(int fd);
  // The deadline is `limit` from now.
  void Arm(Duration limit);
  // An armed deadline passes now (a cancel); nothing when disarmed.
  void Expire();
  // No deadline any more. Whether it had passed since `Arm`.
  bool Disarm();

 private:
  using Clock = std::chrono::steady_clock;

  void WatchLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;
  bool shut_ = false;  // fd_ has been shut down
  bool armed_ = false;
  bool passed_ = false;
  Clock::time_point deadline_;
  // Until when the watcher sleeps: an `Arm` with a later deadline lets it sleep on, and it
  // looks again when it wakes.
  Clock::time_point watcher_wakes_ = Clock::time_point::max();
  bool stopping_ = false;
  std::thread watcher_;  // last: started once the rest is made
};

}  // namespace korva::platform
