/*
 * Text and payload are made from the same number, so they cannot disagree, and generic_category
 * reads errno values portably, without the shared buffer that strerror may use.
 */
#include "platform/system_error.h"

#include <system_error>

#include <fmt/format.h>

namespace korva::platform {

Error SystemError(std::string_view call, std::string_view path, int number) {
  return Error::Make(SystemCallError{.Number = number},
                     fmt::format("{} {}: {}", call, path, std::generic_category().message(number)));
}

Error SystemError(std::string_view call, int number) {
  return Error::Make(SystemCallError{.Number = number},
                     fmt::format("{}: {}", call, std::generic_category().message(number)));
}

}  // namespace korva::platform
