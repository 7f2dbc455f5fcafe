/*
 * Builds errors whose typed payload keeps the bare message, while the displayed text is composed
 * separately.
 */
#include "agent/errors.h"

#include <utility>

namespace korva::agent {
namespace {

platform::Error MakeNotTargetError(std::string message) {
  // Copied before `message` is moved into the payload.
  std::string text = message;
  return platform::Error::Make(NotTargetError{.message = std::move(message)}, std::move(text));
}

}  // namespace

platform::Error MakeNotRecoveryError(std::string message, const platform::Error& err) {
  // "bad name" with cause "empty" gives "bad name: empty"; without a cause, "bad name" alone.
  std::string text = err ? message + ": " + err.Text() : message;
  return platform::Error::Make(NotRecoveryError{.message = std::move(message), .err = err},
                               std::move(text), err);
}

const platform::Error& errNoEntries() {
  // Created once, on the first call, so that comparison by identity works across callers.
  static const platform::Error kNoEntries = MakeNotTargetError("no entries");
  return kNoEntries;
}

const platform::Error& errComputerAccount() {
  static const platform::Error kComputerAccount =
      MakeNotTargetError("computer does not sync password");
  return kComputerAccount;
}

}  // namespace korva::agent
