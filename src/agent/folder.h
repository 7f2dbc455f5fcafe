// MakeFolder: makes a folder of the agent (the socket's, the recovery folder) with every missing
// parent, as `mkdir -p` does; a folder that exists already is fine.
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

}  // namespace korva::agent
