/*
 * Runs whole command lines through a FlagSet and a Commander and compares exit codes and the exact
 * text on both streams. Program parses the top-level options first; the commander then picks the
 * command from what is left, parses that command's options and calls its Execute with a Seen that
 * records the run. Output, option values and Seen stay in a Program after a run, so each command
 * line gets a new one.
 */
#include "platform/subcommand/commander.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korva::platform::subcommand {
namespace {

// What a run of the test command saw.
struct Seen {
  int runs = 0;
  std::string name;
  std::vector<std::string> arguments;
  // Starts as true so that a false afterwards proves that Execute stored the context's answer.
  bool cancelled = true;
};

// A command with one option, that records its runs in the extra argument it is given.
class GreetCommand final : public Command<Seen&> {
 public:
  // The status is fixed here and returned by Execute, which lets a test follow it to the exit
  // code.
  explicit GreetCommand(ExitStatus result = ExitStatus::kSuccess) : result_(result) {}

  std::string Name() const override { return "greet"; }
  std::string Synopsis() const override { return "say hello"; }
  std::string Usage() const override { return "greet -name someone:\n  Say hello.\n"; }
  void SetFlags(flag::FlagSet& flags) override {
    // Ties the option to name_, which Execute reads later: "world" unless -name was given.
    flags.String(name_, "name", "world", "whom to greet");
  }
  ExitStatus Execute(const Context& ctx, flag::FlagSet& flags, Seen& seen) override {
    ++seen.runs;
    seen.name = name_;
    seen.arguments = flags.Args();
    seen.cancelled = ctx.Cancelled();
    return result_;
  }

 private:
  ExitStatus result_;
  std::string name_;
};

// Does nothing when run; it serves as the entry of a named group in the listings.
class Other final : public Command<Seen&> {
 public:
  std::string Name() const override { return "tidy"; }
  std::string Synopsis() const override { return "tidy up"; }
  std::string Usage() const override { return "tidy:\n  Tidy up.\n"; }
  void SetFlags(flag::FlagSet& /*flags*/) override {}
  ExitStatus Execute(const Context& /*ctx*/, flag::FlagSet& /*flags*/, Seen& /*seen*/) override {
    return ExitStatus::kSuccess;
  }
};

// The order of the members matters: options writes to err, and commander refers to options and
// both streams, so each has to be constructed after what it uses.
struct Program {
  std::ostringstream out;
  std::ostringstream err;
  flag::FlagSet options{"tool", err};
  bool verbose = false;
  Commander<Seen&> commander{options, out, err};
  Seen seen;

  // The order of registration is the order in the listings. A command registered with a group
  // name, as tidy is with "chores", gets a section of its own.
  explicit Program(ExitStatus greet_result = ExitStatus::kSuccess) {
    options.Bool(verbose, "verbose", false, "set verbose mode");
    commander.Register(commander.HelpCommand());
    commander.Register(commander.FlagsCommand());
    commander.Register(commander.CommandsCommand());
    commander.Register(std::make_unique<GreetCommand>(greet_result));
    commander.Register(std::make_unique<Other>(), "chores");
  }

  int Run(const std::vector<std::string>& arguments) {
    // When parsing does not end in kOk, as for -h, the outcome alone gives the exit code and the
    // commander is not run.
    if (const flag::Outcome outcome = options.Parse(arguments); outcome != flag::Outcome::kOk) {
      return flag::ExitStatus(outcome);
    }
    return ExitCode(commander.Execute(Context::Background(), seen));
  }
};

constexpr std::string_view kProgramUsage =
    "Usage: tool <flags> <sub-command> <sub-command flags>\n"
    "\n"
    "Sub-commands:\n"
    "\thelp             describe sub-commands and their syntax\n"
    "\tflags            describe all known top-level flags\n"
    "\tcommands         list all command names\n"
    "\tgreet            say hello\n"
    "\n"
    "Sub-commands for chores:\n"
    "\ttidy             tidy up\n"
    "\n"
    "Use \"tool flags\" for a list of top-level flags.\n";

// The first two lines are what GreetCommand::Usage returns; the rest is generated from the option
// that SetFlags defines.
constexpr std::string_view kGreetUsage =
    "greet -name someone:\n"
    "  Say hello.\n"
    "  -name string\n"
    "    \twhom to greet (default \"world\")\n";

TEST(CommanderTest, RunsTheNamedCommandWithItsOptionsArgumentsAndExtras) {
  Program program;
  // The top-level set takes -verbose and stops at "greet"; the command's set takes -name and stops
  // at "one". That is why "-two" arrives as an argument and is not refused as an unknown option.
  EXPECT_EQ(program.Run({"-verbose", "greet", "-name", "Ada", "one", "-two"}), 0);
  EXPECT_TRUE(program.verbose);
  EXPECT_EQ(program.seen.runs, 1);
  EXPECT_EQ(program.seen.name, "Ada");
  EXPECT_EQ(program.seen.arguments, (std::vector<std::string>{"one", "-two"}));
  EXPECT_FALSE(program.seen.cancelled);
  EXPECT_EQ(program.out.str(), "");
  EXPECT_EQ(program.err.str(), "");
}

TEST(CommanderTest, TheCommandsStatusIsTheResult) {
  for (const ExitStatus status :
       {ExitStatus::kSuccess, ExitStatus::kFailure, ExitStatus::kUsageError}) {
    Program program(status);
    EXPECT_EQ(program.Run({"greet"}), ExitCode(status));
    EXPECT_EQ(program.seen.name, "world") << "the option's default";
  }
}

TEST(CommanderTest, NoOrAnUnknownCommandIsAUsageErrorWithTheProgramsUsage) {
  Program none;
  EXPECT_EQ(none.Run({}), 2);
  EXPECT_EQ(none.err.str(), kProgramUsage);
  EXPECT_EQ(none.out.str(), "");

  Program unknown;
  // The options after an unknown command are not looked at: the error names only "wave", not
  // -name.
  EXPECT_EQ(unknown.Run({"-verbose", "wave", "-name", "x"}), 2);
  EXPECT_EQ(unknown.err.str(), "unknown sub-command: wave\n\n" + std::string(kProgramUsage));
  EXPECT_EQ(unknown.seen.runs, 0);

  Program top_help;
  EXPECT_EQ(top_help.Run({"-h"}), 0);
  EXPECT_EQ(top_help.err.str(), kProgramUsage) << "the top-level set's usage is the program's";
}

TEST(CommanderTest, RefusedCommandOptionsAreAUsageErrorWithTheCommandsUsage) {
  Program refused;
  // The option is refused before Execute, so the run count stays 0.
  EXPECT_EQ(refused.Run({"greet", "-nmae", "x"}), 2);
  EXPECT_EQ(refused.err.str(), "flag provided but not defined: -nmae\n" + std::string(kGreetUsage));
  EXPECT_EQ(refused.seen.runs, 0);

  // Asking with -h prints the same usage to the same stream as a refusal, but without an error
  // line and with status 0.
  Program asked;
  EXPECT_EQ(asked.Run({"greet", "-h"}), 0);
  EXPECT_EQ(asked.err.str(), kGreetUsage);
  EXPECT_EQ(asked.seen.runs, 0);
}

TEST(CommanderTest, HelpExplainsTheProgramOrOneCommand) {
  Program all;
  EXPECT_EQ(all.Run({"help"}), 0);
  // Help that was asked for by command goes to out, while usage printed because of an error, or
  // for -h, goes to err.
  EXPECT_EQ(all.out.str(), kProgramUsage);
  EXPECT_EQ(all.err.str(), "");

  Program one;
  EXPECT_EQ(one.Run({"help", "greet"}), 0);
  EXPECT_EQ(one.out.str(), kGreetUsage);

  Program unknown;
  EXPECT_EQ(unknown.Run({"help", "wave"}), 2);
  // Unlike an unknown command on the command line itself, this error is not followed by the
  // program's usage.
  EXPECT_EQ(unknown.err.str(), "unknown sub-command: wave\n");

  Program surplus;
  EXPECT_EQ(surplus.Run({"help", "greet", "tidy"}), 2);
  EXPECT_EQ(surplus.err.str(),
            "help [<sub-command>]:\n"
            "  With a sub-command, prints its usage and flags; without, lists all "
            "sub-commands.\n");
}

TEST(CommanderTest, FlagsAndCommandsListTheTopLevelOptionsAndTheNames) {
  Program flags;
  EXPECT_EQ(flags.Run({"flags"}), 0);
  // A Boolean option is listed without a type word, and its default of false is not shown; compare
  // "-name string" in greet's usage.
  EXPECT_EQ(flags.out.str(), "  -verbose\n    \tset verbose mode\n");

  Program commands;
  EXPECT_EQ(commands.Run({"commands"}), 0);
  // Plain names in order of registration, with the members of groups but without headings.
  EXPECT_EQ(commands.out.str(), "help\nflags\ncommands\ngreet\ntidy\n");

  // Neither command takes arguments; a surplus one is refused before anything reaches out.
  for (const char* command : {"flags", "commands"}) {
    Program surplus;
    EXPECT_EQ(surplus.Run({command, "greet"}), 2) << command;
    EXPECT_EQ(surplus.out.str(), "") << command;
    EXPECT_NE(surplus.err.str(), "") << command;
  }
}

}  // namespace
}  // namespace korva::platform::subcommand
