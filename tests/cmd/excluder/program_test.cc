// The built excluder program, run as an administrator runs it: the stand-in PowerShell first
// on PATH, the stand-in server as the identity-management server, settings from the
// environment only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "revision.h"
#include "tests/cmd/excluder/exclusion_server.h"
#include "tests/cmd/excluder/program_run.h"
#include "tests/cmd/excluder/stand_in_shell.h"

namespace korva::cmd::excluder {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::ExclusionServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ProgramRun;
using ::testing::SizeIs;
using testing::StandInShell;

class ExcluderProgramTest : public ::testing::Test {
 protected:
  // Runs the excluder with the shell's and the server's variables, then `extra` on top.
  ProgramRun Run(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> environment = shell.Environment();
    environment["API_HOST"] = "127.0.0.1";
    environment["API_PORT"] = std::to_string(server.Http().Port());
    environment["API_BASIC_AUTH_USER"] = "excluder";
    environment["API_BASIC_AUTH_PASSWORD"] = "s3cret";
    environment["CLIENT_RETRY_MAX"] = "0";  // no real waits between attempts
    for (const auto& [name, value] : extra) {
      environment[name] = value;
    }
    return testing::RunProgram(KORVA_EXCLUDER_PROGRAM, arguments, environment, shell.Folder());
  }

  // The history records that the program's Error lines posted.
  std::vector<std::string> PostedHistory() const {
    std::vector<std::string> bodies;
    for (const support::RecordedRequest& request : server.Http().Requests("POST", "/p/history")) {
      bodies.push_back(request.body);
    }
    return bodies;
  }

  ExclusionServer server;
  StandInShell shell{nlohmann::json{
      {"user",
       {{"Administrator", "CN=Administrator,CN=Users,DC=example,DC=com"},
        {"krbtgt", "CN=krbtgt,CN=Users,DC=example,DC=com"},
        {"ada", "CN=Ada,OU=People,DC=example,DC=com"},
        {"locked", {{"stderr", "Get-ADUser : Insufficient access rights"}}}}},
      {"group", {{"Domain Admins", "CN=Domain Admins,CN=Users,DC=example,DC=com"}}}}};
};

TEST_F(ExcluderProgramTest, VersionPrintsTheRevisionAndTheVersionAfterStartingTheShell) {
  const ProgramRun run = Run({"-version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, fmt::format("revision: {}\nversion: {}\n", Revision, Version));
  EXPECT_EQ(shell.Starts(), 1U);
  EXPECT_THAT(shell.Commands(), Not(Contains(Not("exit")))) << "no command was run";
  EXPECT_THAT(server.Http().Requests(), IsEmpty());
}

TEST_F(ExcluderProgramTest, TheShellInheritsNoCredentialOfTheServer) {
  const ProgramRun run = Run({"default"}, {{"API_ACCOUNT_AUTH_PASSWORD", "acc0unt-pw"},
                                           {"API_LDAP_AUTH_PASSWORD", "ld4p-pw"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(shell.Commands(), Contains(HasSubstr("Get-ADUser")));
  const std::map<std::string, std::string> inherited = shell.ShellEnvironment();
  for (const char* name :
       {"API_BASIC_AUTH_PASSWORD", "API_ACCOUNT_AUTH_PASSWORD", "API_LDAP_AUTH_PASSWORD"}) {
    EXPECT_FALSE(inherited.contains(name)) << name;
  }
  for (const auto& [name, value] : inherited) {
    for (const char* secret : {"s3cret", "acc0unt-pw", "ld4p-pw"}) {
      EXPECT_THAT(value, Not(HasSubstr(secret))) << name;
    }
  }
  // Everything else is the shell's as it was the program's.
  EXPECT_EQ(inherited.at("API_BASIC_AUTH_USER"), "excluder");
  EXPECT_EQ(inherited.at("PATH"), shell.Environment().at("PATH"));
}

TEST_F(ExcluderProgramTest, AShellThatCannotStartEndsTheProgramBeforeItsOptionsAreRead) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-version"}, {"-nosuch"}, {"help"}}) {
    const ProgramRun run = Run(arguments, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 1) << arguments.front();
    EXPECT_THAT(run.err, HasSubstr("failed to start pwsh")) << arguments.front();
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ExcluderProgramTest, CommandLineErrorsAreUsageErrors) {
  const ProgramRun none = Run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("Usage: excluder <flags> <sub-command> <sub-command flags>"));
  EXPECT_THAT(none.err, HasSubstr("\tmanual           handle entry exclusion\n"));

  const ProgramRun unknown = Run({"exclude"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown sub-command: exclude"));

  const ProgramRun option = Run({"-nosuch", "default"});
  EXPECT_EQ(option.status, 2);
  EXPECT_THAT(option.err, HasSubstr("flag provided but not defined: -nosuch"));

  const ProgramRun computer = Run({"manual", "-type", "computer", "-dn", "cn=a"});
  EXPECT_EQ(computer.status, 2);
  EXPECT_THAT(computer.err, HasSubstr("not supported type: computer"));

  const ProgramRun incomplete = Run({"manual", "-type", "user"});
  EXPECT_EQ(incomplete.status, 2);
  EXPECT_EQ(incomplete.out, "required -type and (-dn or -sam) value\n");
  EXPECT_THAT(incomplete.err, HasSubstr("  -sam string\n"));
  EXPECT_THAT(shell.Commands(), Not(Contains(Not("exit"))));
  EXPECT_THAT(server.Http().Requests("PUT", "/p/user/exclusion"), IsEmpty());
}

TEST_F(ExcluderProgramTest, SettingsAndCredentialsAreCheckedBeforeAnySubCommand) {
  const ProgramRun settings = Run({"help"}, {{"API_PORT", "eighty"}});
  EXPECT_EQ(settings.status, 1);
  EXPECT_THAT(settings.err, HasSubstr("failed to set: API_PORT: "));
  EXPECT_EQ(settings.out, "");

  // The account login is refused (the stand-in server knows no login), so even help is not run.
  const ProgramRun login =
      Run({"help"}, {{"API_BASIC_AUTH_PASSWORD", ""}, {"API_ACCOUNT_AUTH_PASSWORD", "pw"}});
  EXPECT_EQ(login.status, 1);
  EXPECT_THAT(login.err, HasSubstr("failed to verify the authentication: failed to login: "));
  EXPECT_EQ(login.out, "");
  EXPECT_THAT(server.Http().Requests("POST", "/auth/account/login"), SizeIs(1));
  EXPECT_THAT(PostedHistory(), IsEmpty()) << "nothing is posted before the logger is installed";

  const ProgramRun help = Run({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("\tdefault          handle default entries exclusion\n"));
}

TEST_F(ExcluderProgramTest, DefaultMarksTheBuiltInAccountsAndPostsItsFailures) {
  server.Hold("user", "cn=Administrator,cn=Users,dc=example,dc=com");
  const ProgramRun run = Run({"default"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("msg=completed errcount=48"));

  const std::vector<std::string> lines = shell.LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(shell.Starts(), 1U) << "51 look-ups through one shell";
  EXPECT_EQ(shell.Commands().size(), 52U) << "51 look-ups, then exit";
  EXPECT_EQ(lines.back(), "exit") << "the shell is closed after the dispatcher";

  EXPECT_THAT(server.Exclusions(),
              ElementsAre(HasSubstr("PUT /p/user/exclusion {\"dn\":\"cn=Administrator,"),
                          HasSubstr("POST /p/user/exclusion {\"dn\":\"cn=krbtgt,"),
                          HasSubstr("POST /p/group/exclusion {\"dn\":\"cn=Domain Admins,")));
  const std::vector<std::string> posted = PostedHistory();
  ASSERT_THAT(posted, SizeIs(48));
  EXPECT_THAT(posted[0], AllOf(HasSubstr(R"("type":"IDFederation")"),
                               HasSubstr(R"("failedType":"TollvaneFailed")"),
                               HasSubstr(R"("message":"failed to execute")")));
  for (const support::RecordedRequest& request : server.Http().Requests()) {
    EXPECT_EQ(request.Header("Authorization"), "Basic ZXhjbHVkZXI6czNjcmV0");
  }
}

TEST_F(ExcluderProgramTest, ManualMarksOneAccount) {
  server.Hold("user", "cn=Ada,ou=People,dc=example,dc=com");
  const ProgramRun by_sam = Run({"manual", "-type", "user", "-sam", "ada", "-exclusion", "false"});
  EXPECT_EQ(by_sam.status, 0) << by_sam.err;
  EXPECT_THAT(by_sam.err, HasSubstr("msg=completed dn=\"CN=Ada,OU=People,DC=example,DC=com\" "
                                    "exclusion=false"));
  const ProgramRun by_dn = Run({"manual", "-type", "group", "-dn", "CN=Staff,DC=example,DC=com"});
  EXPECT_EQ(by_dn.status, 0) << by_dn.err;
  EXPECT_THAT(server.Exclusions(),
              ElementsAre(HasSubstr("PUT /p/user/exclusion {\"dn\":\"cn=Ada,ou=People,dc=example,"
                                    "dc=com\",\"entryUUID\":\"\",\"primaryID\":\"\","
                                    "\"uniqueID\":\"\",\"exclusion\":false}"),
                          HasSubstr("POST /p/group/exclusion {\"dn\":\"cn=Staff,")));
  EXPECT_THAT(PostedHistory(), IsEmpty());
}

TEST_F(ExcluderProgramTest, ManualFailuresEndWithStatusOneAndArePosted) {
  const ProgramRun unknown = Run({"manual", "-type", "user", "-sam", "nobody"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("msg=\"failed to request\""));

  const ProgramRun locked = Run({"manual", "-type", "user", "-sam", "locked"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_THAT(locked.err, HasSubstr("failed to get dn: failed to execute Get-ADUser command: "
                                    "Get-ADUser : Insufficient access rights"));

  const ProgramRun unreadable = Run({"manual", "-type", "user", "-dn", "cn=a", "-exclusion", "no"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_THAT(unreadable.err, HasSubstr("msg=\"failed to parse exclusion\""));

  const std::vector<std::string> posted = PostedHistory();
  ASSERT_THAT(posted, SizeIs(3));
  EXPECT_THAT(posted[0], HasSubstr(R"("message":"failed to request")"));
  EXPECT_THAT(posted[1], HasSubstr(R"("message":"failed to get dn: )"));
  EXPECT_THAT(posted[2], HasSubstr(R"("message":"failed to parse exclusion")"));
  EXPECT_THAT(server.Exclusions(), IsEmpty());
}

TEST_F(ExcluderProgramTest, VerboseShowsDebugLines) {
  const ProgramRun quiet = Run({"manual", "-type", "user", "-sam", "ada"});
  EXPECT_THAT(quiet.err, Not(HasSubstr("level=DEBUG")));
  const ProgramRun verbose = Run({"-verbose", "manual", "-type", "user", "-sam", "ada"});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_THAT(verbose.err, HasSubstr("msg=\"set verbose mode if debug log output\""));
  EXPECT_THAT(verbose.err, HasSubstr("msg=\"ps command\" filter="));
}

}  // namespace
}  // namespace korva::cmd::excluder
