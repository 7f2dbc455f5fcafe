#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace korva::platform {
namespace {

Error Refused(const std::string& path, std::string_view why) {
  return Error::New(fmt::format("read {}: {}", path, why));
}

// Reads the next bytes of `fd`, the file at `path`, into `buffer`; 0 at the end.
Result<std::size_t> ReadSome(int fd, const std::string& path, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return Fail(SystemError("read", path, errno));
    }
  }
}

// The folder that holds `path`: what comes before its last "/".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file made under a temporary name beside its target; deleted unless renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile(TemporaryFile&&) = delete;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    fd_.Reset();
    if (!renamed_) {
      ::unlink(path_.c_str());
    }
  }

  // `temporary` is the file's path with "XXXXXX" at its end, which mkostemp fills in.
  static Result<TemporaryFile> Make(std::string temporary) {
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
      return Fail(SystemError("open", temporary, errno));
    }
    return Result<TemporaryFile>(std::in_place, std::move(temporary), std::move(fd));
  }

  // Writes all of `text` with `mode` and puts the file on disk.
  Error WriteAndSync(std::string_view text, mode_t mode) {
    if (::fchmod(fd_.Get(), mode) != 0) {
      return SystemError("chmod", path_, errno);
    }
    while (!text.empty()) {
      const ssize_t written = ::write(fd_.Get(), text.data(), text.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return SystemError("write", path_, errno);
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd_.Get()) != 0) {
      return SystemError("sync", path_, errno);
    }
    if (::close(fd_.Release()) != 0) {
      return SystemError("close", path_, errno);
    }
    return {};
  }

  Error RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return SystemError("rename", target, errno);
    }
    renamed_ = true;
    return {};
  }

 private:
  std::string path_;
  UniqueFd fd_;
  bool renamed_ = false;
};

// Puts the folder's entry list on disk, so that a rename survives a crash; at best effort,
// since the file itself is whole whatever comes of it.
void SyncFolder(const std::string& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) {
    ::fsync(fd.Get());
  }
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, const ReadLimits& limits) {
  // Non-blocking, so that opening a pipe does not wait for a writer before it is refused.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (limits.FollowSymlinks ? 0 : O_NOFOLLOW);
  const UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    if (errno == ELOOP && !limits.FollowSymlinks) {
      return Fail(Refused(path, "a symbolic link, not followed"));
    }
    return Fail(SystemError("open", path, errno));
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) {
    return Fail(SystemError("stat", path, errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return Fail(Refused(path, "not a regular file"));
  }
  if (limits.Owner && status.st_uid != *limits.Owner) {
    return Fail(Refused(
        path, fmt::format("owned by user {}, not by user {}", status.st_uid, *limits.Owner)));
  }
  const auto too_large = [&] {
    return Fail(Refused(path, fmt::format("larger than {} bytes", limits.MaxBytes)));
  };
  if (static_cast<std::make_unsigned_t<off_t>>(status.st_size) > limits.MaxBytes) {
    return too_large();
  }
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    const Result<std::size_t> got = ReadSome(fd.Get(), path, buffer);
    if (!got) {
      return Fail(got.error());
    }
    if (*got == 0) {
      return text;
    }
    // The file may have grown since it was measured.
    if (*got > limits.MaxBytes - text.size()) {
      return too_large();
    }
    text.append(buffer.data(), *got);
  }
}

Result<FileReader> FileReader::Open(std::string path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return Fail(SystemError("open", path, errno));
  }
  return FileReader(std::move(path), std::move(fd));
}

Result<std::size_t> FileReader::Read(std::span<char> buffer) {
  return ReadSome(fd_.Get(), path_, buffer);
}

Error WriteFileAtomically(const std::string& path, std::string_view text,
                          const AtomicWrite& options) {
  const std::string folder = FolderOf(path);
  Result<TemporaryFile> temporary =
      TemporaryFile::Make(fmt::format("{}/{}XXXXXX", folder, options.TemporaryPrefix));
  if (!temporary) {
    return temporary.error();
  }
  if (Error error = temporary->WriteAndSync(text, options.Mode)) {
    return error;
  }
  if (Error error = temporary->RenameTo(path)) {
    return error;
  }
  SyncFolder(folder);
  return {};
}

}  // namespace korva::platform
