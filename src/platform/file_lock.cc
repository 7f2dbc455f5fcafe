/*
 * Opens the lock file, tries flock on it without waiting, and tells a held lock from other
 * failures by the error number in the payload.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "platform/system_error.h"

namespace korva::platform {

Result<FileLock> FileLock::TryLock(const std::string& path) {
  constexpr mode_t kLockFileMode = 0600;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
  if (!fd) {
    return Fail(SystemError("open", path, errno));
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return Fail(SystemError("flock", path, errno));
  }
  return FileLock(std::move(fd));
}

bool IsLockHeld(const Error& error) {
  // As searches the whole chain, so a failure wrapped by the caller still counts.
  const auto* system_error = error.As<SystemCallError>();
  return system_error != nullptr && system_error->Number == EWOULDBLOCK;
}

}  // namespace korva::platform
