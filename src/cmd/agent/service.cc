#include "cmd/agent/service.h"

#include <optional>

#include "cmd/agent/config.h"
#include "cmd/agent/run.h"
#include "cmd/agent/signal_handler.h"
#include "platform/context.h"

namespace korva::cmd::agent {

platform::ServiceExit agentService::Execute(platform::ServiceControl& control) {
  auto [context, cancel] = platform::Context::Background().WithCancel();
  const config::Agent settings = getConfig();
  AgentThread agent(context, settings, directory_, ServiceStopSignals());
  control.Report(
      {.state = platform::ServiceState::kRunning, .accepts_stop = true, .accepts_shutdown = true});
  // No more requests can come once the host has none to give: that ends the run too.
  for (std::optional<platform::ServiceCommand> request = control.NextRequest(); request;
       request = control.NextRequest()) {
    if (*request == platform::ServiceCommand::kStop ||
        *request == platform::ServiceCommand::kShutdown) {
      break;
    }
  }
  cancel();
  control.Report({.state = platform::ServiceState::kStopPending});
  agent.Wait();
  cancel();
  return {.service_specific = false, .exit_code = 0};
}

platform::Error runService(platform::ServiceHost& host, std::string_view name,
                           korva::agent::Directory& directory) {
  agentService service(directory);
  return host.Run(
      name, [&service](platform::ServiceControl& control) { return service.Execute(control); });
}

}  // namespace korva::cmd::agent
