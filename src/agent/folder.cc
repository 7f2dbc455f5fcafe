#include "agent/folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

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

}  // namespace korva::agent
