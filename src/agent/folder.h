// The agent's folders (the socket's, the recovery folder): made with every missing parent, as
// `mkdir -p` does, and checked before use to be the agent's own.
//
// A folder that another local user can change would let that user put a socket of their own in
// the agent's place, or changes of their own among the recovery files; so, as ssh's StrictModes
// asks of the folders of its keys, a folder and every folder above it up to "/" must be owned by
// the agent's user or by root and be writable by neither its group nor others, else that user
// could rename the folder away and put their own in its place. A folder above it with the
// sticky bit (as /tmp, mode 1777) passes all the same: there nobody else may rename it. A folder
// that `MakeFolder` made under such folders passes.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/error.h"

namespace korva::agent {

// Makes `path` and its missing parents with `mode` (less the process's file-mode mask); fails
// with "mkdir <path>: <reason>", also when something other than a folder stands in the way.
platform::Error MakeFolder(std::string_view path, mode_t mode);

// Checks that `path` is a folder that only the agent's user (the effective user) or root can
// change, nor replace. The path is resolved first (symbolic links followed); the error names
// the resolved folder that fails, the checked one or one above it: "<folder> is owned by user
// 65534, not by the agent's user 0 or root", or "<folder> is writable by its group (mode 0775)"
// (by others, by its group and others).
platform::Error CheckFolderIsSafe(std::string_view path);

}  // namespace korva::agent
