// FlagSet: a parser of single-dash command-line options.
//
//   flag::FlagSet options("agent");
//   bool verbose = false;
//   options.Bool(verbose, "verbose", false, "set verbose mode");
//   if (flag::Outcome outcome = options.Parse(arguments); outcome != flag::Outcome::kOk) {
//     return flag::ExitStatus(outcome);
//   }
//   // options.Args(): what follows the options, e.g. a sub-command and its own options.
//
// Each option is registered with a name, a default and a help text, and binds a variable of the
// caller, which must outlive the set; registering sets the variable to the default. Accepted
// forms: "-name", "--name", "-name=value", and "-name value" for an option that is not a
// boolean; a boolean takes "-name" (true) or "-name=value" with `ParseBool`'s spellings. Parsing
// stops before the first argument that is not an option ("-" alone included) or after "--".
//
// The set never ends the program: `Parse` writes "-h"/"-help" usage, or a one-line complaint and
// the usage, to its output (standard error unless told otherwise) and returns the outcome;
// `ExitStatus` maps it to the status a program ends with (help 0, refusal 2).
//
// One thread builds and parses a set.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace korva::platform::flag {

// What an option sets from its text; implement it for options of a type of one's own.
class Value {
 public:
  virtual ~Value() = default;
  // Takes the option's text; an error refuses it.
  virtual platform::Error Set(std::string_view text) = 0;
  // The current value as text; the usage shows it as the default.
  virtual std::string String() const = 0;
};

enum class Outcome {
  kOk,    // options taken; the program goes on
  kHelp,  // "-h" or "-help": the usage was written
  kError  // an option was refused: the complaint and the usage were written
};

// The exit status for an outcome: 0 for kOk and kHelp, 2 for kError.
int ExitStatus(Outcome outcome);

class FlagSet {
 public:
  // `name` is the program's (or sub-command's) name for the usage text.
  explicit FlagSet(std::string name);
  FlagSet(std::string name, std::ostream& output);

  // Registers an option bound to `target`. A name is registered once.
  void Bool(bool& target, std::string name, bool fallback, std::string help);
  void String(std::string& target, std::string name, std::string fallback, std::string help);
  void Int64(std::int64_t& target, std::string name, std::int64_t fallback, std::string help);
  // An option of a type of one's own, with its current value as the default. The usage shows
  // that default unless it reads as a freshly built `V` does.
  template <std::derived_from<Value> V>
  void Var(V& target, std::string name, std::string help) {
    std::string zero;
    if constexpr (std::default_initializable<V>) {
      zero = V{}.String();
    }
    Add(std::move(name), std::move(help), Kind::kOther, std::move(zero),
        Bind(static_cast<Value&>(target)));
  }

  // Parses `arguments` (the program name left out).
  Outcome Parse(const std::vector<std::string>& arguments);

  // The arguments after the options.
  const std::vector<std::string>& Args() const { return rest_; }

  // Writes the usage: by default "Usage of <name>:" and `PrintDefaults`.
  void Usage() const;
  // Replaces what `Usage` writes, e.g. with a sub-command's own synopsis.
  void SetUsage(std::function<void(std::ostream&)> usage) { usage_ = std::move(usage); }
  // Writes every option, sorted by name: "  -name type" and "    \t<help> (default ...)", to
  // the set's output or to `output`.
  void PrintDefaults() const { PrintDefaults(*output_); }
  void PrintDefaults(std::ostream& output) const;

  std::ostream& Output() const { return *output_; }
  const std::string& Name() const { return name_; }

 private:
  enum class Kind { kBool, kString, kInt64, kOther };
  struct Option {
    Kind kind;
    std::string help;
    std::string default_text;
    std::string zero_text;
    std::unique_ptr<Value> value;  // an adapter that writes into the caller's variable
  };

  enum class Step { kTaken, kDone, kHelp };

  static std::unique_ptr<Value> Bind(Value& target);
  void Add(std::string name, std::string help, Kind kind, std::string zero_text,
           std::unique_ptr<Value> value);
  // Takes the option at `arguments[next]` (and its value, when that is the next argument),
  // moving `next` past what it took.
  platform::Result<Step> ParseOne(const std::vector<std::string>& arguments, std::size_t& next);

  std::string name_;
  std::ostream* output_;  // not owned
  std::map<std::string, Option, std::less<>> options_;
  std::vector<std::string> rest_;
  std::function<void(std::ostream&)> usage_;
};

}  // namespace korva::platform::flag
