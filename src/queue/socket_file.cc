/*
 * Guards a socket path with a lock file beside it and a record of which inode was bound. The
 * expected order is Claim, RemoveLeftover, the bind itself, then Own. The destructor unlinks only
 * what Own recorded, so a path that was claimed but never owned is left alone.
 */
#include "queue/socket_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/system_error.h"

namespace korva::queue {
namespace {

// The last return is a catch-all; RemoveLeftover asks only about files that are not sockets.
std::string_view KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return "a regular file";
  }
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISLNK(mode)) {
    return "a symbolic link";
  }
  if (S_ISFIFO(mode)) {
    return "a named pipe";
  }
  return "a device";
}

}  // namespace

platform::Result<std::unique_ptr<SocketFile>> SocketFile::Claim(std::string path) {
  const std::string lock_path = path + ".lock";
  platform::Result<platform::FileLock> lock = platform::FileLock::TryLock(lock_path);
  if (!lock) {
    if (platform::IsLockHeld(lock.error())) {
      return platform::Fail(platform::Error::WithCause(
          fmt::format("{} is held by another agent", lock_path), lock.error()));
    }
    return platform::Fail(lock.error());
  }
  return std::make_unique<SocketFile>(std::move(path), std::move(*lock));
}

SocketFile::SocketFile(std::string path, platform::FileLock lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

// The body runs before lock_ is destroyed, so the unlink happens while the path is still claimed.
SocketFile::~SocketFile() {
  struct stat status {};
  // Another agent cannot have bound the path while the lock is held; a file put there by
  // other hands is theirs.
  if (owned_ && ::lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
      status.st_dev == owned_->device && status.st_ino == owned_->inode) {
    ::unlink(path_.c_str());
  }
}

platform::Error SocketFile::RemoveLeftover() const {
  struct stat status {};
  // lstat does not follow links, so a symbolic link to a socket is refused as a link rather than
  // deleted.
  if (::lstat(path_.c_str(), &status) != 0) {
    return errno == ENOENT ? platform::Error() : platform::SystemError("lstat", path_, errno);
  }
  if (!S_ISSOCK(status.st_mode)) {
    return platform::Error::New(
        fmt::format("{} is {}, not a socket", path_, KindOf(status.st_mode)));
  }
  if (::unlink(path_.c_str()) != 0) {
    return platform::SystemError("unlink", path_, errno);
  }
  return {};
}

platform::Error SocketFile::Own() {
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0) {
    return platform::SystemError("lstat", path_, errno);
  }
  // The path alone could later name a replacement file; device and inode together tell the two
  // apart.
  owned_ = Identity{.device = status.st_dev, .inode = status.st_ino};
  return {};
}

}  // namespace korva::queue
