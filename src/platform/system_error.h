// SystemError: the error of a failed system call, made in one way everywhere.
//
// Its text reads "<call> <path>: <reason>" ("<call>: <reason>" when no path is concerned), the
// reason being the C library's text for the error number ("No such file or directory"). The
// error is of kind `SystemCallError`, whose payload keeps the number, so that a caller can tell a
// missing file from a refused one through any wrapping.
//
// Pure functions; any thread. Pass the number read from errno right after the failed call.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace korva::platform {

struct SystemCallError {
  int Number = 0;
};

Error SystemError(std::string_view call, std::string_view path, int number);
Error SystemError(std::string_view call, int number);

}  // namespace korva::platform
