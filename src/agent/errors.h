// The agent's two error kinds, which decide what becomes of a password change that fails.
//
// NotRecoveryError: a failure that no replay can mend (the directory found the account under
// an empty name). The change is logged and dropped, never saved for recovery. Its text is the
// message alone, or the message, ": " and its cause's text; the cause stays reachable for
// tests of kind and identity.
//
// NotTargetError: an account that is not synchronised. Exactly two exist, compared by
// identity: errNoEntries ("no entries": the directory does not hold the name) and
// errComputerAccount ("computer does not sync password"). Such a change is skipped silently.
//
// Plain values; any thread.
#pragma once

#include <string>

#include "platform/error.h"

namespace korva::agent {

struct NotRecoveryError {
  std::string message;
  platform::Error err;  // may be empty
};

struct NotTargetError {
  std::string message;
};

platform::Error MakeNotRecoveryError(std::string message, const platform::Error& err = {});

const platform::Error& errNoEntries();
const platform::Error& errComputerAccount();

}  // namespace korva::agent
