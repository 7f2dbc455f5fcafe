// Whole-file reading, reading a piece at a time, and atomic writing: the ways the programs and
// their tests use files.
//
// `ReadFile` reads all of a regular file, and only of a regular file: a pipe would hold the
// reader for ever and a device could feed it without end, so anything else is refused before a
// byte is read. `ReadLimits` lets a caller that reads from a folder others could reach refuse
// symbolic links, files of another owner and files above a size, each with an error naming the
// path.
//
// `FileReader` reads a file from its start a piece at a time, for files too large to hold
// whole, such as an upload that is sent while it is read. It opens what the path names as it
// is, like any reader of a file the user chose.
//
// `WriteFileAtomically` writes a file under a temporary name beside its target, puts it on disk
// and renames it into place, then puts the folder's entry on disk: a reader, or a crash, never
// meets half a file under the target's name. A temporary file that is not renamed is deleted.
//
// Failures are `SystemError`s ("open <path>: No such file or directory"). Every function may be
// called from any thread; concurrent writers of one target leave one whole version of it. A
// `FileReader` is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/unique_fd.h"

namespace korva::platform {

struct ReadLimits {
  // A larger file is refused without being read.
  std::size_t MaxBytes = std::numeric_limits<std::size_t>::max();
  // When false, a symbolic link at the path is refused rather than followed.
  bool FollowSymlinks = true;
  // When set, a file owned by another user is refused.
  std::optional<uid_t> Owner;
};

Result<std::string> ReadFile(const std::string& path, const ReadLimits& limits = {});

class FileReader {
 public:
  // Opens `path` for reading; fails with "open <path>: <reason>".
  static Result<FileReader> Open(std::string path);

  // The next bytes, as many as are there up to the size of `buffer`; 0 at the end. Fails with
  // "read <path>: <reason>".
  Result<std::size_t> Read(std::span<char> buffer);

 private:
  FileReader(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
};

struct AtomicWrite {
  mode_t Mode = 0600;
  // The temporary file is "<folder>/<prefix>XXXXXX", in the target's folder.
  std::string_view TemporaryPrefix = ".tmp-";
};

Error WriteFileAtomically(const std::string& path, std::string_view text,
                          const AtomicWrite& options = {});

}  // namespace korva::platform
