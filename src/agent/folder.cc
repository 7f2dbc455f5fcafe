#include "agent/folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/system_error.h"

namespace korva::agent {
namespace {

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

platform::Error MakeFolder(std::string_view path, mode_t mode) {
  const std::string whole(path);
  // Each prefix that ends before a separator, then the whole path.
  for (std::size_t end = whole.find('/', 1);; end = whole.find('/', end + 1)) {
    const std::string prefix = whole.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0) {
      const int number = errno;
      if (number != EEXIST || !IsFolder(prefix)) {
        return platform::SystemError("mkdir", prefix, number == EEXIST ? ENOTDIR : number);
      }
    }
    if (end == std::string::npos) {
      return {};
    }
  }
}

platform::Error CheckFolderIsSafe(std::string_view path) {
  const std::string given(path);
  // Resolved first, so that a symbolic link on the way is checked where it leads.
  std::error_code failure;
  const std::string resolved = std::filesystem::canonical(given, failure).string();
  if (failure) {
    return platform::SystemError("realpath", given, failure.value());
  }
  const uid_t agent = ::geteuid();
  // The folder itself, then every folder above it up to "/": whoever can change one of them
  // can rename the folder away and put another in its place.
  for (std::string folder = resolved;; folder = std::filesystem::path(folder).parent_path()) {
    const bool leaf = folder == resolved;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
      return platform::SystemError("stat", folder, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
      return platform::SystemError("stat", folder, ENOTDIR);
    }
    if (status.st_uid != agent && status.st_uid != 0) {
      return platform::Error::New(
          fmt::format("{} is owned by user {}, not by the agent's user {} or root", folder,
                      status.st_uid, agent));
    }
    const bool by_group = (status.st_mode & S_IWGRP) != 0;
    const bool by_others = (status.st_mode & S_IWOTH) != 0;
    // Above the folder, a sticky folder (as /tmp) is safe as well: only the owner of an entry
    // may rename it there, and the folder below has passed as the agent's or root's.
    const bool sticky_above = !leaf && (status.st_mode & S_ISVTX) != 0;
    if ((by_group || by_others) && !sticky_above) {
      return platform::Error::New(fmt::format("{} is writable by {} (mode {:04o})", folder,
                                              by_group && by_others ? "its group and others"
                                              : by_group            ? "its group"
                                                                    : "others",
                                              status.st_mode & 07777U));
    }
    if (folder == "/") {
      return {};
    }
  }
}

}  // namespace korva::agent
