// getConfig: the agent's settings, read once from the environment at start.
//
// Called once, by the main thread in a console run or by the service handler's thread.
#pragma once

#include "config/agent.h"

namespace korva::cmd::agent {

// The settings record, after an Info "config" line that names the directory, queue, server and
// retry settings one by one (never a password, the search base or the recovery key). When the
// settings cannot be read it ends the program with status 1 after "failed to set config: %w".
config::Agent getConfig();

}  // namespace korva::cmd::agent
