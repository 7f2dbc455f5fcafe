// The excluder: marks directory users and groups as excluded on the identity-management server,
// the built-in ones (`default`) or one named on the command line (`manual`).
//
// Start-up runs in this order: the libraries' start-up, then the PowerShell process (before any
// option is read), the options, the settings, the check of the credentials, the API client and
// the failure-history logger; then the dispatcher runs the sub-command, the shell is closed,
// and the dispatcher's status is the program's.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/log/level.h"
#include "client/log/logger.h"
#include "client/startup.h"
#include "cmd/excluder/commands.h"
#include "cmd/version.h"
#include "config/excluder.h"
#include "platform/context.h"
#include "platform/env/reader.h"
#include "platform/flag/flag_set.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "platform/powershell.h"
#include "platform/subcommand/commander.h"

namespace korva::cmd::excluder {
namespace {

namespace log = platform::log;
namespace subcommand = platform::subcommand;

// The failure kind of the history records that the excluder's Error lines post.
constexpr std::string_view kFailedType = "TollvaneFailed";

std::string ProgramName(const char* argv0) {
  const std::string name = argv0 == nullptr ? "" : std::filesystem::path(argv0).filename();
  return name.empty() ? "excluder" : name;
}

int Run(int argc, char** argv) {
  client::StartUp();
  // The shell looks up accounts and needs none of the credentials of the server.
  platform::Result<std::unique_ptr<platform::PowerShell>> shell = platform::PowerShell::Start(
      {.withheld_variables = platform::env::SecretVariables<config::Excluder>()});
  if (!shell) {
    client::log::ErrorExit(shell.error());
  }

  platform::flag::FlagSet options(ProgramName(argc > 0 ? argv[0] : nullptr));
  bool verbose = false;
  bool version = false;
  options.Bool(verbose, "verbose", false, "set verbose mode");
  options.Bool(version, "version", false, "output version");
  subcommand::Commander<const client::api::Client&> commander(options);
  commander.Register(commander.HelpCommand());
  commander.Register(commander.FlagsCommand());
  commander.Register(commander.CommandsCommand());
  commander.Register(std::make_unique<defaultCommand>(**shell));
  commander.Register(std::make_unique<manualCommand>(**shell));

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const platform::flag::Outcome outcome = options.Parse(arguments);
      outcome != platform::flag::Outcome::kOk) {
    return platform::flag::ExitStatus(outcome);
  }
  if (version) {
    std::cout << VersionText();
    return 0;
  }
  if (verbose) {
    client::log::SharedLevel()->Set(log::Level::kDebug);
  }
  log::Debug("set verbose mode if debug log output");

  const platform::Result<config::Excluder> settings = platform::env::Read<config::Excluder>();
  if (!settings) {
    client::log::ErrorExit(platform::Error::Wrap("failed to set", settings.error()));
  }
  const platform::Context ctx = platform::Context::Background();
  const std::shared_ptr<client::api::AuthProvider> provider =
      client::api::GetAuthProvider(settings->Client);
  if (platform::Error error = provider->VerifyAuthenticated(ctx)) {
    client::log::ErrorExit(platform::Error::Wrap("failed to verify the authentication", error));
  }
  const client::api::Client api = client::api::NewClient(provider, settings->Client);
  client::log::InitLogger(api, std::string(kFailedType), settings->Client.UseJsonFormat);

  const subcommand::ExitStatus status = commander.Execute(ctx, api);
  if (platform::Error error = (*shell)->Close()) {
    log::Warn("failed to close powershell", log::Err(error));
  }
  return subcommand::ExitCode(status);
}

}  // namespace
}  // namespace korva::cmd::excluder

int main(int argc, char** argv) { return korva::cmd::excluder::Run(argc, argv); }
