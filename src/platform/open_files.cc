#include "platform/open_files.h"

#include <sys/resource.h>

#include <cerrno>
#include <string>

#include "platform/system_error.h"

namespace korva::platform {

Error RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return SystemError("getrlimit RLIMIT_NOFILE", errno);
  }
  if (limit.rlim_cur == limit.rlim_max) {
    return {};
  }
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    const int number = errno;
    return SystemError("setrlimit RLIMIT_NOFILE " + std::to_string(limit.rlim_max), number);
  }
  return {};
}

}  // namespace korva::platform
