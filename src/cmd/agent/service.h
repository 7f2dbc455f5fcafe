// The agent as a service of the system's service manager.
//
// `runService` runs `agentService::Execute` under the service name through the service host.
// `Execute` reads the settings, starts the agent on a thread of its own, reports Running
// (accepting Stop and Shutdown) at once, and waits for a Stop or Shutdown request; then it
// cancels the run, reports StopPending and waits while the agent delivers the messages it still
// holds and finishes its recovery pass. Other requests (Interrogate among them) are ignored.
//
// `runService` on the main thread; `Execute` on the service host's thread.
#pragma once

#include <string_view>

#include "agent/directory.h"
#include "platform/error.h"
#include "platform/service.h"

namespace korva::cmd::agent {

// The service name, which is also the event source's.
inline constexpr std::string_view kServiceName = "KORVA-ADTollvane";

class agentService {
 public:
  explicit agentService(korva::agent::Directory& directory) : directory_(directory) {}

  platform::ServiceExit Execute(platform::ServiceControl& control);

 private:
  korva::agent::Directory& directory_;  // the process's one directory connection
};

// Runs the service handler under `name` until it returns; the host's error, or empty.
platform::Error runService(platform::ServiceHost& host, std::string_view name,
                           korva::agent::Directory& directory);

}  // namespace korva::cmd::agent
