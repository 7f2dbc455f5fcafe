// Whole-file reading and atomic writing, the two ways the programs and their tests use files.
//
// `ReadFile` reads all of a regular file, and only of a regular file: a pipe would hold the
// reader for ever and a device could feed it without end, so anything else is refused before a
// byte is read. `ReadLimits` lets a caller that reads from a folder others could reach refuse
// symbolic links, files of another owner and files above a size, each with an error naming the
// path.
//
// `WriteFileAtomically` writes a file under a temporary name beside its target, puts it on disk
// and renames it into place, then puts the folder's entry on disk: a reader, or a crash, never
// meets half a file under the target's name. A temporary file that is not renamed is deleted.
//
// Failures are `SystemError`s ("open <path>: No such file or directory"). Every function may be
// called from any thread; concurrent writers of one target leave one whole version of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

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

struct AtomicWrite {
  mode_t Mode = 0600;
  // The temporary file is "<folder>/<prefix>XXXXXX", in the target's folder.
  std::string_view TemporaryPrefix = ".tmp-";
};

Error WriteFileAtomically(const std::string& path, std::string_view text,
                          const AtomicWrite& options = {});

}  // namespace korva::platform
