// What both programs print for -version, one line each: the revision of the source tree that
// they were built from ("unknown" when it was built outside a git checkout, as from a release
// tarball), then the project's version:
//
//   revision: c589484
//   version: 1.0.0
//
// Built from constants fixed at build time (revision.h); any thread.
#pragma once

#include <string>

#include <fmt/format.h>

#include "revision.h"

namespace korva::cmd {

inline std::string VersionText() {
  return fmt::format("revision: {}\nversion: {}\n", Revision, Version);
}

}  // namespace korva::cmd
