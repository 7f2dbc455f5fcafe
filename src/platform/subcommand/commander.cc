/*
 * Keeps the list of sub-commands and turns the parsed top-level arguments into either a chosen
 * command with its own parsed options or an exit status. Commands are held by index in the order
 * they were added, and groups hold such indexes for the printed listing. Select finds the command
 * by name, builds a fresh option set for it and parses what follows the name. The built-in help,
 * flags and commands entries read the same catalogue to print their answers.
 */
#include "platform/subcommand/commander.h"

#include <algorithm>
#include <cassert>
#include <ostream>

#include <fmt/format.h>

namespace korva::platform::subcommand {

// The usage callback keeps a pointer to this catalogue, so the catalogue must stay at its address
// for as long as the top-level set may call it.
Catalogue::Catalogue(flag::FlagSet& top_flags, std::ostream& output, std::ostream& error)
    : top_flags_(&top_flags), output_(&output), error_(&error) {
  top_flags.SetUsage([this](std::ostream& out) { Explain(out); });
}

// The command is borrowed, not owned, and must outlive the catalogue's use of it. Groups appear in
// the order of their first command: adding a to "x", b to "y" and c to "x" gives x the indexes 0
// and 2, and y the index 1.
void Catalogue::Add(Description& command, std::string_view group) {
  assert(!Find(command.Name()) && "a command name is registered once");
  const std::size_t index = commands_.size();
  commands_.push_back(&command);
  const auto found = std::ranges::find(groups_, group, &Group::name);
  if (found == groups_.end()) {
    groups_.push_back(Group{.name = std::string(group), .members = {index}});
  } else {
    found->members.push_back(index);
  }
}

// Asks each command for its name in turn, so a name must stay the same after it is added.
std::optional<std::size_t> Catalogue::Find(std::string_view name) const {
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    if (commands_[i]->Name() == name) {
      return i;
    }
  }
  return std::nullopt;
}

// Expects the top-level set to have been parsed already: its first remaining argument names the
// command, and the rest belong to that command. For "manual -type user" it looks up "manual" and
// parses "-type user".
std::variant<ExitStatus, Catalogue::Selection> Catalogue::Select() {
  const std::vector<std::string>& arguments = top_flags_->Args();
  if (arguments.empty()) {
    Explain(*error_);
    return ExitStatus::kUsageError;
  }
  const std::optional<std::size_t> index = Find(arguments.front());
  if (!index) {
    *error_ << "unknown sub-command: " << arguments.front() << "\n\n";
    Explain(*error_);
    return ExitStatus::kUsageError;
  }
  Description& command = *commands_[*index];
  // The set lives on the heap because its usage callback refers to it; moving the pointer into the
  // Selection leaves the set where it is.
  auto flags = std::make_unique<flag::FlagSet>(command.Name(), *error_);
  flag::FlagSet& set = *flags;
  // The set's defaults are fixed when the options are registered, so its usage can be written
  // from the set itself, without registering the command's options again.
  set.SetUsage([&command, &set](std::ostream& out) {
    out << command.Usage();
    set.PrintDefaults(out);
  });
  command.SetFlags(set);
  // Asking for help counts as success although no command is selected, whereas a parse error ends
  // as a usage error.
  switch (set.Parse({arguments.begin() + 1, arguments.end()})) {
    case flag::Outcome::kOk:
      return Selection{.index = *index, .flags = std::move(flags)};
    case flag::Outcome::kHelp:
      return ExitStatus::kSuccess;
    case flag::Outcome::kError:
      break;
  }
  return ExitStatus::kUsageError;
}

void Catalogue::Explain(std::ostream& out) const {
  const std::string& program = top_flags_->Name();
  out << "Usage: " << program << " <flags> <sub-command> <sub-command flags>\n\n";
  for (const Group& group : groups_) {
    // Commands added with an empty group name are listed under the plain heading.
    out << (group.name.empty() ? std::string("Sub-commands:")
                               : fmt::format("Sub-commands for {}:", group.name))
        << '\n';
    for (const std::size_t index : group.members) {
      out << fmt::format("\t{:<15}  {}\n", commands_[index]->Name(), commands_[index]->Synopsis());
    }
    out << '\n';
  }
  out << "Use \"" << program << " flags\" for a list of top-level flags.\n";
}

// No parsed set exists for a command that is only being explained, so its options are registered
// on a temporary one that writes to the same stream.
void Catalogue::ExplainCommand(std::ostream& out, Description& command) {
  out << command.Usage();
  flag::FlagSet scratch(command.Name(), out);
  command.SetFlags(scratch);
  scratch.PrintDefaults();
}

namespace detail {
namespace {

class HelpCommand final : public BuiltIn {
 public:
  explicit HelpCommand(const Catalogue& catalogue) : catalogue_(&catalogue) {}

  std::string Name() const override { return "help"; }
  std::string Synopsis() const override { return "describe sub-commands and their syntax"; }
  std::string Usage() const override {
    return "help [<sub-command>]:\n"
           "  With a sub-command, prints its usage and flags; without, lists all sub-commands.\n";
  }
  void SetFlags(flag::FlagSet& /*flags*/) override {}

  // Explanations that were asked for go to the normal output, while an unknown name is reported on
  // the error output.
  ExitStatus Run(flag::FlagSet& flags) override {
    const std::vector<std::string>& arguments = flags.Args();
    if (arguments.empty()) {
      catalogue_->Explain(catalogue_->Output());
      return ExitStatus::kSuccess;
    }
    if (arguments.size() > 1) {
      flags.Usage();
      return ExitStatus::kUsageError;
    }
    const std::optional<std::size_t> index = catalogue_->Find(arguments.front());
    if (!index) {
      catalogue_->ErrorOutput() << "unknown sub-command: " << arguments.front() << '\n';
      return ExitStatus::kUsageError;
    }
    Catalogue::ExplainCommand(catalogue_->Output(), catalogue_->At(*index));
    return ExitStatus::kSuccess;
  }

 private:
  const Catalogue* catalogue_;
};

class FlagsCommand final : public BuiltIn {
 public:
  explicit FlagsCommand(const Catalogue& catalogue) : catalogue_(&catalogue) {}

  std::string Name() const override { return "flags"; }
  std::string Synopsis() const override { return "describe all known top-level flags"; }
  std::string Usage() const override { return "flags:\n  Prints the top-level flags.\n"; }
  void SetFlags(flag::FlagSet& /*flags*/) override {}

  ExitStatus Run(flag::FlagSet& flags) override {
    // This command takes no arguments, so an extra one is a usage error and not silently ignored.
    if (!flags.Args().empty()) {
      flags.Usage();
      return ExitStatus::kUsageError;
    }
    // Prints the options alone, without the list of sub-commands that the top-level usage text
    // gives.
    catalogue_->TopFlags().PrintDefaults(catalogue_->Output());
    return ExitStatus::kSuccess;
  }

 private:
  const Catalogue* catalogue_;
};

class CommandsCommand final : public BuiltIn {
 public:
  explicit CommandsCommand(const Catalogue& catalogue) : catalogue_(&catalogue) {}

  std::string Name() const override { return "commands"; }
  std::string Synopsis() const override { return "list all command names"; }
  std::string Usage() const override {
    return "commands:\n  Prints the name of every sub-command, one a line.\n";
  }
  void SetFlags(flag::FlagSet& /*flags*/) override {}

  ExitStatus Run(flag::FlagSet& flags) override {
    if (!flags.Args().empty()) {
      flags.Usage();
      return ExitStatus::kUsageError;
    }
    // Goes by index and not by group, so the names come out ungrouped, in the order they were
    // added.
    for (std::size_t i = 0; i < catalogue_->Size(); ++i) {
      catalogue_->Output() << catalogue_->At(i).Name() << '\n';
    }
    return ExitStatus::kSuccess;
  }

 private:
  const Catalogue* catalogue_;
};

}  // namespace

// The built-ins keep a pointer to the catalogue, so it must outlive them. They read it only when
// run, and so also see commands added after they were made.
std::unique_ptr<BuiltIn> NewHelpCommand(const Catalogue& catalogue) {
  return std::make_unique<HelpCommand>(catalogue);
}

std::unique_ptr<BuiltIn> NewFlagsCommand(const Catalogue& catalogue) {
  return std::make_unique<FlagsCommand>(catalogue);
}

std::unique_ptr<BuiltIn> NewCommandsCommand(const Catalogue& catalogue) {
  return std::make_unique<CommandsCommand>(catalogue);
}

}  // namespace detail
}  // namespace korva::platform::subcommand
