// FileLock: an exclusive advisory lock (flock) on a file, held for as long as the value lives.
//
// `TryLock` opens the file, making it (mode 0600) when it is missing and refusing a symbolic
// link in its place, and takes the lock without waiting: a lock that another holder has, in this
// process or another, fails at once. The lock goes with the value, and with the process; the file
// stays, since deleting a lock file would let two holders lock two different files.
//
// A plain value owned by one thread at a time.
#pragma once

#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/unique_fd.h"

namespace korva::platform {

class FileLock {
 public:
  // Fails with a `SystemError` ("open <path>: ..."); a lock that another holder has is one of
  // EWOULDBLOCK ("flock <path>: Resource temporarily unavailable").
  static Result<FileLock> TryLock(const std::string& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;  // closing it releases the lock
};

// Whether `error` is the failure of `TryLock` on a lock that another holder has.
bool IsLockHeld(const Error& error);

}  // namespace korva::platform
