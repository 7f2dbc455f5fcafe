// The excluder's two sub-commands. `default` marks the directory's built-in users and groups as
// excluded on the identity-management server; `manual` marks or unmarks one user or group named
// by its distinguished name or its sAMAccountName. Both find distinguished names through the
// program's PowerShell process and run one account at a time.
//
// The dispatcher hands each run the program's API client as its one extra argument. Built and
// run on the main thread; the shell (and the output) must outlive the commands.
#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

#include "client/api/client.h"
#include "cmd/excluder/entry_type_flag.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/flag/flag_set.h"
#include "platform/powershell.h"
#include "platform/subcommand/command.h"

namespace korva::cmd::excluder {

// What the sub-commands are given besides their options: the program's API client.
using Command = platform::subcommand::Command<const client::api::Client&>;

// Looks the account `sam` of `kind` up and marks it as excluded.
platform::Error execute(const platform::Context& ctx, platform::PowerShell& shell,
                        const client::api::Client& client, std::string_view kind,
                        std::string_view sam);

class defaultCommand final : public Command {
 public:
  explicit defaultCommand(platform::PowerShell& shell) : shell_(&shell) {}

  std::string Name() const override { return "default"; }
  std::string Synopsis() const override { return "handle default entries exclusion"; }
  std::string Usage() const override;
  void SetFlags(platform::flag::FlagSet& /*flags*/) override {}

  // Every built-in user, then every built-in group; one Error line per account that fails,
  // then Info "completed" with the count. Succeeds whatever the count.
  platform::subcommand::ExitStatus Execute(const platform::Context& ctx,
                                           platform::flag::FlagSet& flags,
                                           const client::api::Client& client) override;

 private:
  platform::PowerShell* shell_;  // not owned
};

class manualCommand final : public Command {
 public:
  // `output` takes the line that names the missing options (standard output by default).
  explicit manualCommand(platform::PowerShell& shell, std::ostream& output = std::cout)
      : shell_(&shell), output_(&output) {}

  std::string Name() const override { return "manual"; }
  std::string Synopsis() const override { return "handle entry exclusion"; }
  std::string Usage() const override;
  void SetFlags(platform::flag::FlagSet& flags) override;

  // Usage error without -type, or without both -dn and -sam; failure when -exclusion is not a
  // truth value or the request fails. A -sam name is looked up and replaces -dn; a failed
  // look-up ends the program with status 1.
  platform::subcommand::ExitStatus Execute(const platform::Context& ctx,
                                           platform::flag::FlagSet& flags,
                                           const client::api::Client& client) override;

 private:
  platform::PowerShell* shell_;  // not owned
  std::ostream* output_;         // not owned
  entryTypeFlag typeFlag_;
  std::string dn_;
  std::string sam_;
  std::string exclusion_;
};

}  // namespace korva::cmd::excluder
