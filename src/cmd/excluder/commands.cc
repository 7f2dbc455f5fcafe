#include "cmd/excluder/commands.h"

#include <cstdint>

#include <fmt/format.h>

#include "client/log/logger.h"
#include "cmd/excluder/default_entries.h"
#include "cmd/excluder/dn_lookup.h"
#include "cmd/excluder/requests.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "platform/parse.h"
#include "server/core/entry/type.h"

namespace korva::cmd::excluder {
namespace {

namespace log = platform::log;
using platform::subcommand::ExitStatus;
using server::core::entry::Type;

// The sample account of `manual`'s usage text.
constexpr std::string_view kSampleDN = "uid=test-user,dc=example,dc=com";

}  // namespace

platform::Error execute(const platform::Context& ctx, platform::PowerShell& shell,
                        const client::api::Client& client, std::string_view kind,
                        std::string_view sam) {
  const platform::Result<std::string> dn = GetDN(shell, kind, sam);
  if (!dn) {
    return platform::Error::Wrap(fmt::format("failed to get dn from {}", sam), dn.error());
  }
  return platform::Error::Wrap("failed to request", request(ctx, client, kind, *dn, true));
}

std::string defaultCommand::Usage() const {
  return "default:\n  Handle default korva entries exclusion.\n";
}

ExitStatus defaultCommand::Execute(const platform::Context& ctx,
                                   platform::flag::FlagSet& /*flags*/,
                                   const client::api::Client& client) {
  std::int64_t failures = 0;
  const auto handle = [&](const Type& kind, std::string_view sam) {
    if (platform::Error error = execute(ctx, *shell_, client, kind.String(), sam)) {
      log::Error("failed to execute", log::String("id", sam), log::String("type", kind.String()),
                 log::Err(error));
      ++failures;
    }
  };
  for (const std::string_view user : kDefaultUsers) {
    handle(Type::User(), user);
  }
  for (const std::string_view group : kDefaultGroups) {
    handle(Type::Group(), group);
  }
  log::Info("completed", log::Int("errcount", failures));
  return ExitStatus::kSuccess;
}

std::string manualCommand::Usage() const {
  return fmt::format(
      "manual -type user -dn {} [-sam Administrator] -exclusion true:\n"
      "  Handle korva entry exclusion.\n",
      kSampleDN);
}

void manualCommand::SetFlags(platform::flag::FlagSet& flags) {
  flags.Var(typeFlag_, "type", "entry type: user or group");
  flags.String(dn_, "dn", "", "Distinguished name");
  flags.String(sam_, "sam", "", "sAMAccountName");
  flags.String(exclusion_, "exclusion", "true", "id-federation exclusion");
}

ExitStatus manualCommand::Execute(const platform::Context& ctx, platform::flag::FlagSet& flags,
                                  const client::api::Client& client) {
  const std::string& kind = typeFlag_.Type().String();
  if (kind.empty() || (dn_.empty() && sam_.empty())) {
    *output_ << "required -type and (-dn or -sam) value\n" << std::flush;
    flags.Usage();
    return ExitStatus::kUsageError;
  }
  const platform::Result<bool> exclusion = platform::ParseBool(exclusion_);
  if (!exclusion) {
    log::Error("failed to parse exclusion", log::Err(exclusion.error()));
    return ExitStatus::kFailure;
  }
  if (!sam_.empty()) {
    platform::Result<std::string> dn = GetDN(*shell_, kind, sam_);
    if (!dn) {
      client::log::ErrorExit(platform::Error::Wrap("failed to get dn", dn.error()));
    }
    dn_ = std::move(*dn);
  }
  if (platform::Error error = request(ctx, client, kind, dn_, *exclusion)) {
    log::Error("failed to request", log::String("dn", dn_), log::Bool("exclusion", *exclusion),
               log::Err(error));
    return ExitStatus::kFailure;
  }
  log::Info("completed", log::String("dn", dn_), log::Bool("exclusion", *exclusion));
  return ExitStatus::kSuccess;
}

}  // namespace korva::cmd::excluder
