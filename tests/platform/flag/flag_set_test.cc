/*
 * Tests the command-line parser FlagSet through exact comparison of values, outcomes and output.
 * Registering an option binds it to a variable and stores the default there; Parse then overwrites
 * it, returns an Outcome and leaves the remaining arguments in Args. The cases build a fresh
 * Options each, so that no value or output carries over. Its output goes to a string stream, where
 * complaints and usage can be read back.
 */
#include "platform/flag/flag_set.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

namespace korva::platform::flag {
namespace {

// An option of its own type; its text form is constant, so the usage shows no default.
class KindFlag : public Value {
 public:
  platform::Error Set(std::string_view text) override {
    // A refused text leaves kind_ as it was; the message returned here ends up at the end of the
    // complaint that the set prints.
    if (text != "user" && text != "group") {
      return platform::Error::New(fmt::format("not supported type: {}", text));
    }
    kind_ = text;
    return {};
  }
  std::string String() const override { return "type"; }
  const std::string& Kind() const { return kind_; }

 private:
  std::string kind_;
};

struct Options {
  // Declared before the set, which is built with a reference to it: members are initialised in the
  // order of their declaration and destroyed in reverse.
  std::ostringstream output;
  FlagSet set{"tool", output};
  bool verbose = false;
  bool version = false;
  std::string exclusion;
  std::int64_t port = 0;
  KindFlag kind;

  // Registration comes in the body, after the member initialisers have run. Otherwise these would
  // overwrite the defaults it stores, such as 636 for the port.
  Options() {
    set.Bool(verbose, "verbose", false, "set verbose mode");
    set.Bool(version, "version", false, "output version");
    set.String(exclusion, "exclusion", "true", "id-federation exclusion");
    set.Int64(port, "port", 636, "directory port");
    set.Var(kind, "type", "entry type: user or group");
  }
};

// Options are listed by name, not in the order of registration, which starts with verbose. A
// boolean shows no type word, and a default of false is left out.
constexpr std::string_view kUsage =
    "Usage of tool:\n"
    "  -exclusion string\n"
    "    \tid-federation exclusion (default \"true\")\n"
    "  -port int\n"
    "    \tdirectory port (default 636)\n"
    "  -type value\n"
    "    \tentry type: user or group\n"
    "  -verbose\n"
    "    \tset verbose mode\n"
    "  -version\n"
    "    \toutput version\n";

TEST(FlagSetTest, TakesEveryOptionForm) {
  // Parsing ends at the first argument that is not an option, so after "manual" even -type stays
  // in the rest. A lone "-" ends it too and is kept, while "--" ends it and is dropped; of two in
  // a row the second remains. "-exclusion=" sets an empty text, which is not the same as keeping
  // the default.
  const struct {
    std::vector<std::string> arguments;
    bool verbose;
    std::string exclusion;
    std::int64_t port;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, "true", 636, {}},
      {{"-verbose"}, true, "true", 636, {}},
      {{"--verbose"}, true, "true", 636, {}},
      {{"-verbose=false"}, false, "true", 636, {}},
      {{"-verbose=1", "-port", "389"}, true, "true", 389, {}},
      {{"-port=389", "--exclusion", "false"}, false, "false", 389, {}},
      {{"-exclusion="}, false, "", 636, {}},
      {{"-exclusion", "-verbose"}, false, "-verbose", 636, {}},  // the next argument is the value
      {{"-verbose", "false"}, true, "true", 636, {"false"}},     // a boolean takes no next one
      {{"-port", "1", "manual", "-type", "user"}, false, "true", 1, {"manual", "-type", "user"}},
      {{"-verbose", "-", "-port", "1"}, true, "true", 636, {"-", "-port", "1"}},
      {{"-verbose", "--", "-port", "1"}, true, "true", 636, {"-port", "1"}},
      {{"--", "--"}, false, "true", 636, {"--"}},
  };
  for (const auto& c : cases) {
    Options options;
    const std::string shown = fmt::format("{}", fmt::join(c.arguments, " "));
    ASSERT_EQ(options.set.Parse(c.arguments), Outcome::kOk) << shown;
    EXPECT_EQ(options.verbose, c.verbose) << shown;
    EXPECT_EQ(options.exclusion, c.exclusion) << shown;
    EXPECT_EQ(options.port, c.port) << shown;
    EXPECT_EQ(options.set.Args(), c.rest) << shown;
    // A successful parse must write nothing.
    EXPECT_EQ(options.output.str(), "") << shown;
  }
}

TEST(FlagSetTest, TakesAnOptionOfItsOwnType) {
  Options options;
  ASSERT_EQ(options.set.Parse({"-type", "group"}), Outcome::kOk);
  EXPECT_EQ(options.kind.Kind(), "group");
}

TEST(FlagSetTest, HelpWritesTheUsage) {
  for (const char* help : {"-h", "-help", "--help"}) {
    Options options;
    // The unknown option after the help request would be an error if it were reached, so kHelp
    // shows that parsing stops at the request.
    const Outcome outcome = options.set.Parse({"-verbose", help, "-nonsense"});
    EXPECT_EQ(outcome, Outcome::kHelp) << help;
    EXPECT_EQ(ExitStatus(outcome), 0);
    EXPECT_EQ(options.output.str(), kUsage) << help;
  }
}

TEST(FlagSetTest, RefusesBadOptionsWithAComplaintAndTheUsage) {
  // An unknown option is named with one dash and without its value, however it was typed:
  // "--nonsense=1" is reported as -nonsense. Bad syntax, in contrast, is shown exactly as given.
  const struct {
    std::vector<std::string> arguments;
    std::string complaint;
  } cases[] = {
      {{"-nonsense"}, "flag provided but not defined: -nonsense"},
      {{"--nonsense=1"}, "flag provided but not defined: -nonsense"},
      {{"-port", "abc"}, R"(invalid value "abc" for flag -port: invalid integer "abc")"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-verbose=maybe"},
       R"(invalid boolean value "maybe" for -verbose: invalid boolean "maybe")"},
      {{"-type", "computer"},
       "invalid value \"computer\" for flag -type: not supported type: computer"},
      {{"---verbose"}, "bad flag syntax: ---verbose"},
      {{"-=true"}, "bad flag syntax: -=true"},
  };
  for (const auto& c : cases) {
    Options options;
    const Outcome outcome = options.set.Parse(c.arguments);
    EXPECT_EQ(outcome, Outcome::kError) << c.complaint;
    // Bad use exits with 2, so a script can tell it from help, which exits with 0.
    EXPECT_EQ(ExitStatus(outcome), 2);
    EXPECT_EQ(options.output.str(), c.complaint + "\n" + std::string(kUsage));
  }
}

TEST(FlagSetTest, UsageCanBeReplaced) {
  Options options;
  // PrintDefaults takes no stream and writes to the output of the set. The expected text shows its
  // list following the custom heading there.
  options.set.SetUsage([&options](std::ostream& out) {
    out << "manual -type user:\n";
    options.set.PrintDefaults();
  });
  EXPECT_EQ(options.set.Parse({"-h"}), Outcome::kHelp);
  // The standard heading "Usage of tool:" and its line end take 15 bytes, so the rest is the list
  // of options alone.
  EXPECT_EQ(options.output.str(), "manual -type user:\n" + std::string(kUsage.substr(15)));
}

TEST(FlagSetTest, UsageShowsDefaultsThatAreNotZero) {
  std::ostringstream output;
  // Without a name the heading shrinks to "Usage:".
  FlagSet set("", output);
  bool on = false;
  std::string quoted;
  std::int64_t zero = 0;
  // The line break in the description must be followed by the same indent, so that both lines stay
  // in one column.
  set.Bool(on, "on", true, "two\nlines");
  // A text default is shown in quotes with its own quotes and line end escaped, which keeps it on
  // one line.
  set.String(quoted, "quoted", "say \"hi\"\n", "a text");
  // A default of 0 counts as nothing to tell, so the usage does not mention it.
  set.Int64(zero, "zero", 0, "a number");
  set.Usage();
  EXPECT_EQ(output.str(),
            "Usage:\n"
            "  -on\n"
            "    \ttwo\n"
            "    \tlines (default true)\n"
            "  -quoted string\n"
            "    \ta text (default \"say \\\"hi\\\"\\n\")\n"
            "  -zero int\n"
            "    \ta number\n");
  EXPECT_TRUE(on);  // registering sets the default
}

}  // namespace
}  // namespace korva::platform::flag
