// Command: one sub-command of a program that `Commander` dispatches to, e.g. "tool manual
// -type user".
//
// A command describes itself (`Name`, `Synopsis`, `Usage`), registers its own options on the
// option set that the dispatcher hands it (`SetFlags`), and runs with a context, that set
// (parsed), and the extra arguments that the program gave the dispatcher (`Execute`). Its
// result becomes the program's exit status.
//
// The dispatcher calls a command from the thread that runs the dispatcher, one call at a time.
#pragma once

#include <string>

#include "platform/context.h"
#include "platform/flag/flag_set.h"

namespace korva::platform::subcommand {

// What a command returns; the program ends with the number.
enum class ExitStatus : int {
  kSuccess = 0,
  kFailure = 1,
  kUsageError = 2,  // the command line was incomplete or wrong
};

inline int ExitCode(ExitStatus status) { return static_cast<int>(status); }

// The part of a command that the dispatcher lists and explains.
class Description {
 public:
  virtual ~Description() = default;

  // The word that selects the command.
  virtual std::string Name() const = 0;
  // One line for the list of commands.
  virtual std::string Synopsis() const = 0;
  // The text shown before the command's options when it is explained; ends in a line end.
  virtual std::string Usage() const = 0;
  // Registers the command's options, binding its own members. Called on a fresh set before
  // every run, and on a scratch set whenever the command is explained.
  virtual void SetFlags(flag::FlagSet& flags) = 0;
};

// A command that runs with the extra arguments `Extra...` of its dispatcher.
template <typename... Extra>
class Command : public Description {
 public:
  // `flags` is the set that `SetFlags` filled, parsed: its `Args()` are what followed the
  // command's options, and its `Usage()` explains the command on the dispatcher's error
  // output.
  virtual ExitStatus Execute(const Context& ctx, flag::FlagSet& flags, Extra... extra) = 0;
};

}  // namespace korva::platform::subcommand
