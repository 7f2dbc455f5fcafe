#include "cmd/excluder/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/auth_provider.h"
#include "platform/subcommand/commander.h"
#include "tests/client/client_testing.h"
#include "tests/cmd/excluder/exclusion_server.h"
#include "tests/cmd/excluder/stand_in_shell.h"

namespace korva::cmd::excluder {
namespace {

using client::testing::CapturedLog;
using client::testing::SettingsFor;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ExclusionServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::StandInShell;

// The built-in accounts, users first, as the excluder handles them.
std::vector<std::string> BuiltInAccounts() {
  // These three must stay in front: the tests treat indexes below 3 as users and the rest as
  // groups.
  std::vector<std::string> accounts{"Administrator", "Guest", "krbtgt"};
  // Separated by semicolons because the names contain spaces. Adjacent literals join without a
  // break, so a name may run over two source lines.
  std::istringstream groups(
      "Access Control Assistance Operators; Account Operators; Administrators; Allowed RODC "
      "Password Replication Group; Backup Operators; Cert Publishers; Certificate Service DCOM "
      "Access; Cloneable Domain Controllers; Cryptographic Operators; Denied RODC Password "
      "Replication Group; Distributed COM Users; DnsAdmins; DnsUpdateProxy; Domain Admins; "
      "Domain Computers; Domain Controllers; Domain Guests; Domain Users; Enterprise Admins; "
      "Enterprise Key Admins; Enterprise Read-only Domain Controllers; Event Log Readers; Group "
      "Policy Creator Owners; Guests; Hyper-V Administrators; IIS_IUSRS; Incoming Forest Trust "
      "Builders; Key Admins; Network Configuration Operators; Performance Log Users; Performance "
      "Monitor Users; Pre-Windows 2000 Compatible Access; Print Operators; Protected Users; RAS "
      "and IAS Servers; RDS Endpoint Servers; RDS Management Servers; RDS Remote Access Servers; "
      "Read-only Domain Controllers; Remote Desktop Users; Remote Management Users; Replicator; "
      "Schema Admins; Server Operators; Storage Replica Administrators; Terminal Server License "
      "Servers; Users; Windows Authorization Access Group");
  for (std::string group; std::getline(groups, group, ';');) {
    // Splitting at ";" leaves a space before each name but the first. Reading the front character
    // needs a non-empty name, so the list may not contain an empty entry or end in a semicolon
    // followed by nothing but another one.
    accounts.push_back(group.substr(group.front() == ' ' ? 1 : 0));
  }
  return accounts;
}

// The exact command text expected in the shell. For "User" and "ada" it starts with Get-ADUser and
// filters on sAMAccountName being 'ada'.
std::string LookUp(std::string_view cmdlet, std::string_view name) {
  return "Get-AD" + std::string(cmdlet) + " -Filter \"sAMAccountName -eq '" + std::string(name) +
         "'\" | Select-Object -ExpandProperty DistinguishedName";
}

// The DN that the stand-in directory gives an account, and its normal form.
std::string DirectoryDN(std::string_view name) { return "CN=" + std::string(name) + ",DC=ex"; }
// Normalising lowers the attribute types but keeps the case of the values: CN=Guest,DC=ex becomes
// cn=Guest,dc=ex.
std::string NormalDN(std::string_view name) { return "cn=" + std::string(name) + ",dc=ex"; }

// Bodies are compared as text, so the order of the keys matters. `exclusion` goes in without
// quotes and must itself be JSON: true, false or null.
std::string ExclusionBody(std::string_view normal_dn, std::string_view exclusion) {
  return R"({"dn":")" + std::string(normal_dn) +
         R"(","entryUUID":"","primaryID":"","uniqueID":"","exclusion":)" + std::string(exclusion) +
         "}";
}

// The status starts at -1, which no expected result uses, so an unset outcome cannot pass for a
// success.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CommandsTest : public ::testing::Test {
 protected:
  // Runs the excluder's dispatcher over `arguments`, as the program does after its start-up.
  Outcome Run(platform::PowerShell& shell, const std::vector<std::string>& arguments) {
    // Streams, options and commander are new for each run, while the log, server and client belong
    // to the test and keep their state.
    std::ostringstream out;
    std::ostringstream err;
    platform::flag::FlagSet options("excluder", err);
    platform::subcommand::Commander<const client::api::Client&> commander(options, out, err);
    commander.Register(std::make_unique<defaultCommand>(shell));
    commander.Register(std::make_unique<manualCommand>(shell, out));
    // This parses only the program's own options. Mistakes in a subcommand's options show later,
    // in the status that Execute gives.
    EXPECT_EQ(options.Parse(arguments), platform::flag::Outcome::kOk);
    const platform::subcommand::ExitStatus status =
        commander.Execute(platform::Context::Background(), client);
    return {.status = platform::subcommand::ExitCode(status), .out = out.str(), .err = err.str()};
  }

  // The lines at `level` as "<msg> <attribute>=<value>...", the named attributes only.
  std::vector<std::string> Lines(std::string_view level,
                                 const std::vector<std::string>& keys) const {
    std::vector<std::string> lines;
    for (const platform::json::Document& line : log.Lines()) {
      // The "use authProvider" line is not part of a command's own report, so it is left out and
      // the tests can list the remaining lines exactly.
      if (line["level"] != level || line["msg"] == "use authProvider") {
        continue;
      }
      std::string text = line["msg"].get<std::string>();
      for (const std::string& key : keys) {
        // A line without the attribute simply omits it, so lines of different shape can be read
        // with one list of keys.
        if (line.contains(key)) {
          // Text appears without its JSON quotes and other values in JSON form, as in "completed
          // errcount=3".
          text += " " + key + "=" +
                  (line[key].is_string() ? line[key].get<std::string>() : line[key].dump());
        }
      }
      lines.push_back(text);
    }
    return lines;
  }

  CapturedLog log{platform::log::Level::kInfo};
  // Has to stay ahead of the client, because members are initialised in order of declaration and
  // the client's settings are taken from this server.
  ExclusionServer server;
  client::api::Client client =
      client::api::NewClient(client::api::NullAuthProvider::Shared(), SettingsFor(server.Http()));
};

// One run over all 51 accounts with three planted failures, each at a different stage: no DN
// found, a failing look-up and a request the server rejects. The other 48 must go through
// unharmed.
TEST_F(CommandsTest, DefaultHandlesEveryBuiltInAccountThroughOneShell) {
  const std::vector<std::string> accounts = BuiltInAccounts();
  ASSERT_EQ(accounts.size(), 51U);
  nlohmann::json users = nlohmann::json::object();
  nlohmann::json groups = nlohmann::json::object();
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    (i < 3 ? users : groups)[accounts[i]] = DirectoryDN(accounts[i]);
  }
  users.erase("Guest");  // the directory lacks it: no DN, the request cannot be made
  groups["DnsAdmins"] = {{"stderr", "Get-ADGroup : The server has rejected the request."}};
  // The server already holds these two entries, so they are updated by PUT; accounts it does not
  // hold are created by POST.
  server.Hold("user", NormalDN("Administrator"));
  server.Hold("group", NormalDN("Domain Admins"));
  server.Answer("group", NormalDN("Replicator"),
                support::Reply::Json(400, R"({"message":"bad request"})"));

  const StandInShell stand_in(nlohmann::json{{"user", users}, {"group", groups}});
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);
  const Outcome outcome = Run(*shell, {"default"});
  // Failures of single accounts are logged and counted but do not change the exit status.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");

  std::vector<std::string> look_ups;
  // The failing accounts are looked up as well, so this list has all 51 commands, in the order of
  // the accounts.
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    look_ups.push_back(LookUp(i < 3 ? "User" : "Group", accounts[i]));
  }
  EXPECT_THAT(stand_in.Commands(), ElementsAreArray(look_ups));
  // The shell is started once and reused for every look-up.
  EXPECT_EQ(stand_in.Starts(), 1U);

  std::vector<std::string> exclusions;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const std::string& name = accounts[i];
    // None of the three gets as far as an exclusion request, which leaves 51 - 3 = 48.
    if (name == "Guest" || name == "DnsAdmins" || name == "Replicator") {
      continue;
    }
    const bool held = name == "Administrator" || name == "Domain Admins";
    // An update carries true, whereas the request that creates an entry carries null.
    exclusions.push_back(std::string(held ? "PUT" : "POST") + (i < 3 ? " /p/user" : " /p/group") +
                         "/exclusion " + ExclusionBody(NormalDN(name), held ? "true" : "null"));
  }
  EXPECT_THAT(server.Exclusions(), ElementsAreArray(exclusions));

  // The errors come in the order of the accounts, and the text before the cause tells at which
  // stage each one failed.
  EXPECT_THAT(
      Lines("ERROR", {"id", "type", "err"}),
      ElementsAre(
          "failed to execute id=Guest type=user err=failed to request: failed to get entry: "
          "failed to make ids request: failed to validate: required \"dn\", \"entryUUID\", "
          "\"primaryID\" or \"uniqueID\"",
          "failed to execute id=DnsAdmins type=group err=failed to get dn from DnsAdmins: failed "
          "to execute Get-ADUser command: Get-ADGroup : The server has rejected the request.: " +
              LookUp("Group", "DnsAdmins"),
          "failed to execute id=Replicator type=group err=failed to request: failed to get "
          "entry: failed to request: got 400 error: bad request"));
  const std::vector<std::string> infos = Lines("INFO", {"errcount"});
  ASSERT_EQ(infos.size(), 49U);  // 48 created or updated, then the count
  EXPECT_EQ(infos.back(), "completed errcount=3");
}

// The extreme case of the rule above: even with no success at all, the status is 0 and the count
// in the last line is the only summary.
TEST_F(CommandsTest, DefaultSucceedsWhenEveryAccountFails) {
  const StandInShell stand_in(nlohmann::json::object());  // no account has a DN
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(Run(*shell, {"default"}).status, 0);
  EXPECT_EQ(Lines("ERROR", {}).size(), 51U);
  EXPECT_THAT(Lines("INFO", {"errcount"}), ElementsAre("completed errcount=51"));
  // An account without a DN is turned down by validation in the client, before anything is sent.
  EXPECT_THAT(server.Http().Requests(), IsEmpty());
}

// A DN given without -sam needs no look-up, so the shell receives no command although it is
// running.
TEST_F(CommandsTest, ManualByDNSetsTheGivenFlagWithoutTheShell) {
  server.Hold("group", "cn=Staff,dc=ex");
  const StandInShell stand_in(nlohmann::json::object());
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);

  const Outcome outcome =
      Run(*shell, {"manual", "-type", "group", "-dn", "CN=Staff, DC=ex", "-exclusion", "false"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(stand_in.Commands(), IsEmpty());
  // The space after the comma is gone and the types are lowered: "CN=Staff, DC=ex" is sent as
  // "cn=Staff,dc=ex". The entry is held, so this is a PUT with the given flag.
  EXPECT_THAT(server.Exclusions(),
              ElementsAre("PUT /p/group/exclusion " + ExclusionBody("cn=Staff,dc=ex", "false")));
  // The log keeps the DN as it was typed; only the request uses the normal form.
  EXPECT_THAT(Lines("INFO", {"dn", "exclusion"}),
              ElementsAre("updated dn=CN=Staff, DC=ex exclusion=false",
                          "completed dn=CN=Staff, DC=ex exclusion=false"));
}

// With both -dn and -sam given, the DN found for the name replaces the typed one, and CN=Other
// never reaches the server.
TEST_F(CommandsTest, ManualBySAMLooksTheNameUpAndItsDNWins) {
  const StandInShell stand_in(nlohmann::json{{"user", {{"ada", "CN=Ada,DC=ex"}}}});
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);

  const Outcome outcome =
      Run(*shell, {"manual", "-type=user", "-dn", "CN=Other,DC=ex", "-sam", "ada"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(stand_in.Commands(), ElementsAre(LookUp("User", "ada")));
  EXPECT_THAT(server.Exclusions(),
              ElementsAre("POST /p/user/exclusion " + ExclusionBody("cn=Ada,dc=ex", "null")))
      << "-exclusion is true by default, and a new record is created";
  // The "created" line has no exclusion attribute, while "completed" shows the default of true.
  EXPECT_THAT(Lines("INFO", {"dn", "exclusion"}),
              ElementsAre("created dn=CN=Ada,DC=ex", "completed dn=CN=Ada,DC=ex exclusion=true"));
}

// Unlike the default command, manual handles one entry and reports its failure through status 1.
TEST_F(CommandsTest, ManualFailures) {
  const StandInShell stand_in(nlohmann::json{{"user", nlohmann::json::object()}});
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);

  const Outcome unknown = Run(*shell, {"manual", "-type", "user", "-sam", "nobody"});
  EXPECT_EQ(unknown.status, 1) << "an unknown name gives no DN, and the request fails";
  // Nothing follows "dn=" because the look-up succeeded with an empty answer; the request then
  // fails for want of any id.
  EXPECT_THAT(Lines("ERROR", {"dn", "exclusion"}),
              ElementsAre("failed to request dn= exclusion=true"));

  const Outcome unreadable =
      Run(*shell, {"manual", "-type", "user", "-dn", "cn=a", "-exclusion", "maybe"});
  EXPECT_EQ(unreadable.status, 1);
  // Only the last line is compared, since the log still holds the error of the run before.
  EXPECT_EQ(Lines("ERROR", {}).back(), "failed to parse exclusion");
  // Covers both runs: the missing DN and the unreadable flag are each caught before a request is
  // made.
  EXPECT_THAT(server.Http().Requests(), IsEmpty());
}

TEST_F(CommandsTest, ManualWithoutItsRequiredOptionsIsAUsageError) {
  const StandInShell stand_in(nlohmann::json::object());
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);
  // The whole help text is compared, so a change to an option's description or default has to be
  // repeated here.
  const std::string usage =
      "manual -type user -dn uid=test-user,dc=example,dc=com [-sam Administrator] -exclusion "
      "true:\n"
      "  Handle korva entry exclusion.\n"
      "  -dn string\n"
      "    \tDistinguished name\n"
      "  -exclusion string\n"
      "    \tid-federation exclusion (default \"true\")\n"
      "  -sam string\n"
      "    \tsAMAccountName\n"
      "  -type value\n"
      "    \tentry type: user or group\n";

  // A type without a name, a name without a type, and neither: each lacks one half of what the
  // command requires.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"manual", "-type", "user"}, {"manual", "-dn", "cn=a"}, {"manual"}}) {
    const Outcome outcome = Run(*shell, arguments);
    EXPECT_EQ(outcome.status, 2);
    // The short explanation goes to the output stream and the usage text to the error stream.
    EXPECT_EQ(outcome.out, "required -type and (-dn or -sam) value\n");
    EXPECT_EQ(outcome.err, usage);
  }

  // This value is refused while the options are parsed, so the command's own check never runs: the
  // output stream stays empty and the reason stands before the usage text.
  const Outcome computer = Run(*shell, {"manual", "-type", "computer", "-dn", "cn=a"});
  EXPECT_EQ(computer.status, 2);
  EXPECT_EQ(computer.out, "");
  EXPECT_EQ(computer.err,
            "invalid value \"computer\" for flag -type: not supported type: computer\n" + usage);
  EXPECT_THAT(server.Http().Requests(), IsEmpty());
  EXPECT_THAT(stand_in.Commands(), IsEmpty());
}

// A failing look-up in the manual command ends the process instead of returning a status, so it
// needs a death test and cannot go through the fixture's Run.
TEST(ManualDeathTest, AFailedLookUpEndsTheProgram) {
  // In this style the child process runs the test binary anew up to the statement below, instead
  // of continuing from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const StandInShell stand_in(
      nlohmann::json{{"group", {{"broken", {{"stderr", "Get-ADGroup : access denied"}}}}}});
  ExclusionServer server;
  const client::api::Client client =
      client::api::NewClient(client::api::NullAuthProvider::Shared(), SettingsFor(server.Http()));
  // The shell is started inside the statement, so it belongs to the child that ends. The message
  // is matched against the child's standard error.
  EXPECT_EXIT(
      {
        const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
        std::ostringstream out;
        manualCommand manual(*shell, out);
        platform::flag::FlagSet options("manual", out);
        manual.SetFlags(options);
        static_cast<void>(options.Parse({"-type", "group", "-sam", "broken"}));
        manual.Execute(platform::Context::Background(), options, client);
      },
      ::testing::ExitedWithCode(1),
      HasSubstr("failed to get dn: failed to execute Get-ADUser command: Get-ADGroup : access "
                "denied"));
  EXPECT_THAT(server.Http().Requests(), IsEmpty());
}

}  // namespace
}  // namespace korva::cmd::excluder
