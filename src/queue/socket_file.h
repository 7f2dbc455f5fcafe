// SocketFile: the queue's claim on its socket path.
//
// It holds the lock "<socket path>.lock" beside the socket for as long as it lives, so that one
// agent at a time binds a path: a second agent on the same path is refused at start instead of
// taking the path over. It knows the socket file that its queue bound, and deletes that file,
// and only that one, when it goes. What an earlier run left at the path is deleted only when it
// is a socket; a regular file, a folder or a link there stays, and the start fails.
//
// Made and dropped by one thread (the agent thread, or the queue's owner).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file_lock.h"

namespace korva::queue {

class SocketFile {
 public:
  // Takes the lock. Fails with "<lock path> is held by another agent", or with the error of
  // opening the lock file.
  static platform::Result<std::unique_ptr<SocketFile>> Claim(std::string path);

  SocketFile(std::string path, platform::FileLock lock);
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  // Deletes the socket owned if it still stands at the path, then releases the lock.
  ~SocketFile();

  const std::string& Path() const { return path_; }

  // Deletes a socket file that an earlier run left at the path; anything else there fails with
  // "<path> is a regular file, not a socket" (a folder, a symbolic link, ...).
  platform::Error RemoveLeftover() const;

  // Takes the socket file now bound at the path as this one's own.
  platform::Error Own();

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
  };

  std::string path_;
  platform::FileLock lock_;
  std::optional<Identity> owned_;
};

}  // namespace korva::queue
