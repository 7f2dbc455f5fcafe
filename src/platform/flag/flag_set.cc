/*
 * Parses command-line options into variables that the caller owns. Registration writes the
 * fallback into the target, wraps the target in a Value adapter and files it in options_ by name.
 * Parse then calls ParseOne until it reports the end, help or an error, and keeps the leftover
 * arguments in rest_. The adapters hold plain pointers, so each target must outlive the parsing.
 * Options set before an error keep their new values, as nothing is rolled back.
 */
#include "platform/flag/flag_set.h"

#include <cassert>
#include <iostream>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/parse.h"

namespace korva::platform::flag {
namespace {

class BoolValue final : public Value {
 public:
  explicit BoolValue(bool& target) : target_(&target) {}
  platform::Error Set(std::string_view text) override {
    // Parsed into a local first, so bad text leaves the target as it was.
    const Result<bool> parsed = ParseBool(text);
    if (!parsed) {
      return parsed.error();
    }
    *target_ = *parsed;
    return {};
  }
  std::string String() const override { return *target_ ? "true" : "false"; }

 private:
  bool* target_;
};

class StringValue final : public Value {
 public:
  explicit StringValue(std::string& target) : target_(&target) {}
  // Takes any text, the empty one too, so "-name=" clears the string.
  platform::Error Set(std::string_view text) override {
    *target_ = text;
    return {};
  }
  std::string String() const override { return *target_; }

 private:
  std::string* target_;
};

class Int64Value final : public Value {
 public:
  explicit Int64Value(std::int64_t& target) : target_(&target) {}
  platform::Error Set(std::string_view text) override {
    const Result<std::int64_t> parsed = ParseInt64(text);
    if (!parsed) {
      return parsed.error();
    }
    *target_ = *parsed;
    return {};
  }
  std::string String() const override { return std::to_string(*target_); }

 private:
  std::int64_t* target_;
};

// Forwards to a value the caller owns.
class ForeignValue final : public Value {
 public:
  explicit ForeignValue(Value& target) : target_(&target) {}
  platform::Error Set(std::string_view text) override { return target_->Set(text); }
  std::string String() const override { return target_->String(); }

 private:
  // Not owned: destroying the wrapper leaves the caller's value alone.
  Value* target_;
};

// A double-quoted text with quotes, backslashes and control characters escaped.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        // The cast keeps bytes from 0x80 up, negative where char is signed, out of the control
        // range, so UTF-8 text passes unchanged. Byte 0x1b becomes \x1b.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          quoted += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

// Help that was asked for exits with 0, like a good parse.
int ExitStatus(Outcome outcome) { return outcome == Outcome::kError ? 2 : 0; }

FlagSet::FlagSet(std::string name) : FlagSet(std::move(name), std::cerr) {}

// The stream is kept by pointer and must outlive the set's last Parse or Usage.
FlagSet::FlagSet(std::string name, std::ostream& output)
    : name_(std::move(name)), output_(&output) {}

void FlagSet::Bool(bool& target, std::string name, bool fallback, std::string help) {
  // Set before Add, which reads the target back through String() to get the default text.
  target = fallback;
  Add(std::move(name), std::move(help), Kind::kBool, "false", std::make_unique<BoolValue>(target));
}

void FlagSet::String(std::string& target, std::string name, std::string fallback,
                     std::string help) {
  target = std::move(fallback);
  Add(std::move(name), std::move(help), Kind::kString, "", std::make_unique<StringValue>(target));
}

void FlagSet::Int64(std::int64_t& target, std::string name, std::int64_t fallback,
                    std::string help) {
  target = fallback;
  Add(std::move(name), std::move(help), Kind::kInt64, "0", std::make_unique<Int64Value>(target));
}

std::unique_ptr<Value> FlagSet::Bind(Value& target) {
  return std::make_unique<ForeignValue>(target);
}

void FlagSet::Add(std::string name, std::string help, Kind kind, std::string zero_text,
                  std::unique_ptr<Value> value) {
  // Read at registration, before value is moved into the Option, so the usage text shows the
  // fallback even after parsing has changed the target.
  std::string default_text = value->String();
  // emplace leaves an existing entry alone. The result is read only by the assert, which is gone
  // under NDEBUG, hence maybe_unused.
  [[maybe_unused]] const bool added =
      options_
          .emplace(std::move(name), Option{.kind = kind,
                                           .help = std::move(help),
                                           .default_text = std::move(default_text),
                                           .zero_text = std::move(zero_text),
                                           .value = std::move(value)})
          .second;
  assert(added && "an option name is registered once");
}

Outcome FlagSet::Parse(const std::vector<std::string>& arguments) {
  // Cleared first, so that help or an error leaves no arguments from an earlier call.
  rest_.clear();
  std::size_t next = 0;
  for (;;) {
    // ParseOne moves next past what it used. With an int option n, {"-n", "5", "x"} takes two
    // arguments in one step, then stops at index 2, and rest_ becomes {"x"}.
    const Result<Step> step = ParseOne(arguments, next);
    if (!step) {
      *output_ << step.error().Text() << '\n';
      Usage();
      return Outcome::kError;
    }
    if (*step == Step::kHelp) {
      Usage();
      return Outcome::kHelp;
    }
    if (*step == Step::kDone) {
      break;
    }
  }
  rest_.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return Outcome::kOk;
}

Result<FlagSet::Step> FlagSet::ParseOne(const std::vector<std::string>& arguments,
                                        std::size_t& next) {
  if (next >= arguments.size()) {
    return Step::kDone;
  }
  const std::string& argument = arguments[next];
  // A lone "-" is shorter than 2 and so counts as an ordinary argument.
  if (argument.size() < 2 || argument.front() != '-') {
    return Step::kDone;  // the first argument that is not an option
  }
  std::string_view name = argument;
  name.remove_prefix(1);
  if (name.front() == '-') {
    name.remove_prefix(1);
    if (name.empty()) {
      ++next;  // "--" ends the options and is dropped
      return Step::kDone;
    }
  }
  // One or two dashes mean the same; this turns down forms such as "---x" and "-=x".
  if (name.empty() || name.front() == '-' || name.front() == '=') {
    return Fail(platform::Error::New(fmt::format("bad flag syntax: {}", argument)));
  }
  ++next;

  // Unset means no "=" was given, which differs from the empty value of "-name=".
  std::optional<std::string_view> value;
  // Splits at the first "=" only: "-define=a=b" gives the name "define" and the value "a=b".
  if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
    value = name.substr(equals + 1);
    name = name.substr(0, equals);
  }

  const auto found = options_.find(name);
  if (found == options_.end()) {
    // Checked only after the lookup fails, so a program may register its own "help" or "h".
    if (name == "help" || name == "h") {
      return Step::kHelp;
    }
    return Fail(platform::Error::New(fmt::format("flag provided but not defined: -{}", name)));
  }
  Value& option = *found->second.value;

  // A boolean never takes the next argument: "-v false" sets v to true, and "false" then ends the
  // options. Turning it off needs "-v=false".
  if (found->second.kind == Kind::kBool) {
    if (!value) {
      value = "true";
    }
    if (platform::Error error = option.Set(*value)) {
      return Fail(platform::Error::WithCause(
          fmt::format("invalid boolean value {} for -{}: {}", Quote(*value), name, error.Text()),
          error));
    }
    return Step::kTaken;
  }

  if (!value) {
    if (next >= arguments.size()) {
      return Fail(platform::Error::New(fmt::format("flag needs an argument: -{}", name)));
    }
    // Taken whatever it looks like, so "-n -5" gives n the value -5 rather than reading "-5" as an
    // option.
    value = arguments[next++];
  }
  if (platform::Error error = option.Set(*value)) {
    // WithCause, since the message already holds the cause's text; the cause stays reachable
    // through Is and As.
    return Fail(platform::Error::WithCause(
        fmt::format("invalid value {} for flag -{}: {}", Quote(*value), name, error.Text()),
        error));
  }
  return Step::kTaken;
}

void FlagSet::Usage() const {
  // A custom usage function replaces the whole output, heading included.
  if (usage_) {
    usage_(*output_);
    return;
  }
  if (name_.empty()) {
    *output_ << "Usage:\n";
  } else {
    *output_ << "Usage of " << name_ << ":\n";
  }
  PrintDefaults();
}

void FlagSet::PrintDefaults(std::ostream& output) const {
  for (const auto& [name, option] : options_) {  // std::map keeps the names sorted
    std::string line = "  -" + name;
    switch (option.kind) {
      case Kind::kBool:
        break;
      case Kind::kString:
        line += " string";
        break;
      case Kind::kInt64:
        line += " int";
        break;
      case Kind::kOther:
        line += " value";
        break;
    }
    line += "\n    \t";
    // Each line break in the help is followed by the same indent, which keeps later lines in the
    // help column.
    for (const char c : option.help) {
      line += c;
      if (c == '\n') {
        line += "    \t";
      }
    }
    // A default equal to the kind's zero text is left out: an int fallback of 0 prints nothing,
    // while 8 adds " (default 8)".
    if (option.default_text != option.zero_text) {
      // Strings are quoted, so that spaces and control characters in a default can be seen.
      const std::string shown =
          option.kind == Kind::kString ? Quote(option.default_text) : option.default_text;
      line += " (default " + shown + ")";
    }
    output << line << '\n';
  }
}

}  // namespace korva::platform::flag
