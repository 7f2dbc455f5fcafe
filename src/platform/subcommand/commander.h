// Commander: dispatches a program's command line to one of its sub-commands.
//
//   flag::FlagSet options("tool");
//   options.Bool(verbose, "verbose", false, "set verbose mode");
//   subcommand::Commander<api::Client&> commander(options);
//   commander.Register(commander.HelpCommand());
//   commander.Register(commander.FlagsCommand());
//   commander.Register(commander.CommandsCommand());
//   commander.Register(std::make_unique<ManualCommand>());
//   if (options.Parse(arguments) != flag::Outcome::kOk) ...
//   return subcommand::ExitCode(commander.Execute(ctx, client));
//
// `Execute` takes the first argument after the top-level options as the sub-command's name and
// the rest as the sub-command's own options and arguments: it builds a fresh option set, lets
// the command fill it (`SetFlags`), parses it and runs the command with the context and the
// extra arguments `Extra...`, whose types the program chooses. Statuses of its own: no name,
// or a name that no command has, writes the program's usage to the error output and gives
// `kUsageError`; options that the command's set refuses give `kUsageError` after the set's
// complaint and the command's usage; "-h" gives the command's usage and `kSuccess`.
//
// Commands are listed in groups, each group under its name and each command in the order in
// which it was registered. The dispatcher's own commands answer on the standard output:
// `help` (the program's usage, or with a name that command's usage and options), `flags`
// (the top-level options) and `commands` (every name, one a line); each refuses surplus
// arguments with its usage and `kUsageError`. The program's usage also becomes the usage of
// the top-level option set, so that "tool -h" shows it.
//
// Build, register and run from one thread. The top-level set and both streams must outlive the
// commander.
#pragma once

#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/context.h"
#include "platform/flag/flag_set.h"
#include "platform/subcommand/command.h"

namespace korva::platform::subcommand {

// The part of the dispatcher that does not depend on the extra arguments: the registered
// commands in their groups, the choice and option parsing of the command to run, and the
// usage texts.
class Catalogue {
 public:
  Catalogue(flag::FlagSet& top_flags, std::ostream& output, std::ostream& error);
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
  ~Catalogue() = default;

  // Lists `command` in `group` ("" is the top group). The command must outlive the catalogue.
  void Add(Description& command, std::string_view group);

  // The position, in the order of `Add`, of the command named `name`.
  std::optional<std::size_t> Find(std::string_view name) const;

  // The command that the top-level set's arguments name, with its parsed option set, or the
  // status to end with when there is none to run.
  struct Selection {
    std::size_t index = 0;
    std::unique_ptr<flag::FlagSet> flags;
  };
  std::variant<ExitStatus, Selection> Select();

  // The program's usage: the synopsis line, the commands by group, where to find the options.
  void Explain(std::ostream& out) const;
  // A command's usage text, then its options.
  static void ExplainCommand(std::ostream& out, Description& command);

  Description& At(std::size_t index) const { return *commands_[index]; }
  std::size_t Size() const { return commands_.size(); }
  const flag::FlagSet& TopFlags() const { return *top_flags_; }
  std::ostream& Output() const { return *output_; }
  std::ostream& ErrorOutput() const { return *error_; }

 private:
  struct Group {
    std::string name;
    std::vector<std::size_t> members;  // positions in `commands_`
  };

  flag::FlagSet* top_flags_;            // not owned
  std::ostream* output_;                // not owned
  std::ostream* error_;                 // not owned
  std::vector<Description*> commands_;  // not owned; in the order of `Add`
  std::vector<Group> groups_;           // in the order of their first command
};

namespace detail {

// A dispatcher's own command; it needs no extra arguments.
class BuiltIn : public Description {
 public:
  virtual ExitStatus Run(flag::FlagSet& flags) = 0;
};

std::unique_ptr<BuiltIn> NewHelpCommand(const Catalogue& catalogue);
std::unique_ptr<BuiltIn> NewFlagsCommand(const Catalogue& catalogue);
std::unique_ptr<BuiltIn> NewCommandsCommand(const Catalogue& catalogue);

template <typename... Extra>
class BuiltInCommand final : public Command<Extra...> {
 public:
  explicit BuiltInCommand(std::unique_ptr<BuiltIn> inner) : inner_(std::move(inner)) {}

  std::string Name() const override { return inner_->Name(); }
  std::string Synopsis() const override { return inner_->Synopsis(); }
  std::string Usage() const override { return inner_->Usage(); }
  void SetFlags(flag::FlagSet& flags) override { inner_->SetFlags(flags); }
  ExitStatus Execute(const Context& /*ctx*/, flag::FlagSet& flags, Extra... /*extra*/) override {
    return inner_->Run(flags);
  }

 private:
  std::unique_ptr<BuiltIn> inner_;
};

}  // namespace detail

template <typename... Extra>
class Commander {
 public:
  explicit Commander(flag::FlagSet& top_flags, std::ostream& output = std::cout,
                     std::ostream& error = std::cerr)
      : catalogue_(top_flags, output, error) {}
  Commander(const Commander&) = delete;
  Commander& operator=(const Commander&) = delete;
  ~Commander() = default;

  // Adds `command` to `group`; a name is registered once.
  void Register(std::unique_ptr<Command<Extra...>> command, std::string_view group = "") {
    catalogue_.Add(*command, group);
    commands_.push_back(std::move(command));
  }

  // The dispatcher's own commands, to be registered like any other.
  std::unique_ptr<Command<Extra...>> HelpCommand() const {
    return Wrap(detail::NewHelpCommand(catalogue_));
  }
  std::unique_ptr<Command<Extra...>> FlagsCommand() const {
    return Wrap(detail::NewFlagsCommand(catalogue_));
  }
  std::unique_ptr<Command<Extra...>> CommandsCommand() const {
    return Wrap(detail::NewCommandsCommand(catalogue_));
  }

  // Runs the command that the top-level set's arguments name; call after parsing that set.
  ExitStatus Execute(const Context& ctx, Extra... extra) {
    std::variant<ExitStatus, Catalogue::Selection> selection = catalogue_.Select();
    if (const ExitStatus* status = std::get_if<ExitStatus>(&selection)) {
      return *status;
    }
    auto& chosen = std::get<Catalogue::Selection>(selection);
    return commands_[chosen.index]->Execute(ctx, *chosen.flags, extra...);
  }

 private:
  static std::unique_ptr<Command<Extra...>> Wrap(std::unique_ptr<detail::BuiltIn> inner) {
    return std::make_unique<detail::BuiltInCommand<Extra...>>(std::move(inner));
  }

  Catalogue catalogue_;
  std::vector<std::unique_ptr<Command<Extra...>>> commands_;  // in the catalogue's order
};

}  // namespace korva::platform::subcommand
