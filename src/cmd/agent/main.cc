// agent: takes the password changes that the notifier pushes onto the local queue, finds each
// account in the local directory and delivers the password to the identity-management server,
// keeping every change the server did not take in enciphered recovery files.
//
//   agent [-verbose] [-version]
//
// Run by the service manager (systemd gives it a notification socket) it is a service that
// stops on the manager's request; run from a console it stops on hang-up, interrupt or
// terminate. Settings come from the environment only.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/directory.h"
#include "client/log/level.h"
#include "client/startup.h"
#include "cmd/agent/config.h"
#include "cmd/agent/run.h"
#include "cmd/agent/service.h"
#include "cmd/agent/signal_handler.h"
#include "cmd/version.h"
#include "log/event_log.h"
#include "platform/context.h"
#include "platform/flag/flag_set.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "platform/open_files.h"
#include "platform/service.h"

namespace {

namespace plog = korva::platform::log;

int Main(const std::vector<std::string>& arguments) {
  using namespace korva;  // NOLINT(google-build-using-namespace): the program's own names
  platform::flag::FlagSet options("agent");
  bool verbose = false;
  bool version = false;
  options.Bool(verbose, "verbose", false, "set verbose mode");
  options.Bool(version, "version", false, "output version");
  if (const platform::flag::Outcome outcome = options.Parse(arguments);
      outcome != platform::flag::Outcome::kOk) {
    return platform::flag::ExitStatus(outcome);
  }
  if (version) {
    fmt::print("{}", cmd::VersionText());
    std::fflush(stdout);
    return 0;
  }
  if (verbose) {
    client::log::SharedLevel()->Set(plog::Level::kDebug);
    plog::Debug("set verbose mode");
  }
  // Each notifier connection takes a descriptor; the service manager's soft limit of 1024 would
  // be reached long before the system's.
  if (platform::Error error = platform::RaiseOpenFileLimit()) {
    log::Warn("failed to raise the open-file limit", plog::Err(error));
  }

  agent::Directory directory;  // the process's one directory connection
  const std::unique_ptr<platform::ServiceHost> host = platform::NewSystemdServiceHost();
  if (const platform::Result<bool> is_service = host->IsService(); is_service && *is_service) {
    if (platform::Error error =
            cmd::agent::runService(*host, cmd::agent::kServiceName, directory)) {
      log::Error("failed to run service", plog::Err(error));
    }
    return 0;
  }
  const config::Agent settings = cmd::agent::getConfig();
  cmd::agent::runAgentMain(platform::Context::Background(), settings, directory,
                           cmd::agent::ConsoleStopSignals());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // libldap and libcurl write to sockets whose peer may have gone: a failed write, not the end.
  std::signal(SIGPIPE, SIG_IGN);
  korva::client::StartUp();
  korva::log::OpenEventSource();
  return Main(std::vector<std::string>(argv + 1, argv + argc));
}
