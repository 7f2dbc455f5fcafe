// Open files: the process's limit on open file descriptors (RLIMIT_NOFILE), which bounds how many
// connections a server process can hold at once.
//
// `RaiseOpenFileLimit` lifts the soft limit to the hard one: the service manager starts a
// process with a low soft limit (1024 under systemd), kept low for the programs that still use
// select(2), while the hard limit, which only a privileged process may raise, says what the
// system allows. Call it once at start-up, before threads open descriptors; any thread.
#pragma once

#include "platform/error.h"

namespace korva::platform {

// Sets the soft open-file limit to the hard limit; nothing when it is there already.
Error RaiseOpenFileLimit();

}  // namespace korva::platform
