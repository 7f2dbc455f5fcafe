#include "cmd/excluder/dn_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "tests/cmd/excluder/stand_in_shell.h"
#include "tests/support/memory_output.h"

namespace korva::cmd::excluder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::StandInShell;

TEST(GetADFilterTest, NamesTheKindsCmdletAndLeavesThePlaceholder) {
  EXPECT_EQ(getADFilter("user"),
            "Get-ADUser -Filter \"sAMAccountName -eq '%s'\" | Select-Object -ExpandProperty "
            "DistinguishedName");
  EXPECT_EQ(getADFilter("group"),
            "Get-ADGroup -Filter \"sAMAccountName -eq '%s'\" | Select-Object -ExpandProperty "
            "DistinguishedName");
}

TEST(GetDNTest, RunsTheLookUpAndDropsTrailingLineEnds) {
  const StandInShell stand_in({
      {"group", {{"Domain Admins", "CN=Domain Admins,CN=Users,DC=example,DC=com"}}},
      {"user",
       {{"crlf", {{"stdout", "CN=crlf,DC=example\r\n\r\n\n"}}},
        {"twice", {"CN=one,DC=example", "CN=two,DC=example"}}}},
  });
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);

  EXPECT_EQ(GetDN(*shell, "group", "Domain Admins").value(),
            "CN=Domain Admins,CN=Users,DC=example,DC=com");
  EXPECT_EQ(GetDN(*shell, "user", "crlf").value(), "CN=crlf,DC=example");
  EXPECT_EQ(GetDN(*shell, "user", "twice").value(), "CN=one,DC=example\nCN=two,DC=example")
      << "line ends inside the output stay";
  EXPECT_EQ(GetDN(*shell, "user", "nobody").value(), "") << "an unknown account is no error";
  EXPECT_EQ(GetDN(*shell, "group", "crlf").value(), "") << "the kind chooses the cmdlet";

  EXPECT_THAT(stand_in.Commands(),
              ElementsAre("Get-ADGroup -Filter \"sAMAccountName -eq 'Domain Admins'\" | "
                          "Select-Object -ExpandProperty DistinguishedName",
                          HasSubstr("Get-ADUser"), HasSubstr("Get-ADUser"), HasSubstr("Get-ADUser"),
                          HasSubstr("Get-ADGroup")));
}

// Names that would end the filter's value or the command, or be expanded, if they reached the
// command unescaped. Each must reach the filter as that very name.
const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names{
      "O'Brien",
      "'",
      "''",
      "a\"b",
      "\"",
      "\u201Ccurly\u201D",
      "\u201Elow",
      "\u2018single\u2019",
      "\u201Ax\u201B",
      "$env:PATH",
      "$(Die)",
      "${x}",
      "$",
      "a`b",
      "`",
      "trailing`",
      "`n",
      "line\nbreak",
      "car\rriage",
      "\r\n",
      "'; Die; '",
      "' -or sAMAccountName -like '*",
      "\" | Die #",
      "%s",
      "J\u00FCrgen",
      "mix '\"`$\u201D\u2019\n",
  };
  return names;
}

TEST(GetDNTest, AHostileNameReachesTheFilterAsThatVeryName) {
  nlohmann::json users = nlohmann::json::object();
  for (std::size_t i = 0; i < HostileNames().size(); ++i) {
    users[HostileNames()[i]] = "CN=account " + std::to_string(i);
  }
  const StandInShell stand_in(nlohmann::json{{"user", users}});
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);

  for (std::size_t i = 0; i < HostileNames().size(); ++i) {
    const platform::Result<std::string> dn = GetDN(*shell, "user", HostileNames()[i]);
    ASSERT_TRUE(dn.has_value()) << HostileNames()[i] << ": " << dn.error().Text();
    EXPECT_EQ(*dn, "CN=account " + std::to_string(i)) << HostileNames()[i];
  }
  EXPECT_EQ(stand_in.Commands().size(), HostileNames().size())
      << "each name stays on the command's one line";
}

TEST(GetDNTest, EscapesForBothTheFilterAndTheShellsString) {
  const StandInShell stand_in(nlohmann::json{{"user", nlohmann::json::object()}});
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(GetDN(*shell, "user", "O'Brien \"$x\" `\r\n\u201C\u2018").has_value());
  EXPECT_THAT(stand_in.Commands(),
              ElementsAre("Get-ADUser -Filter \"sAMAccountName -eq 'O''Brien `\"`$x`\" "
                          "```r`n`\u201C\u2018\u2018'\" | Select-Object "
                          "-ExpandProperty DistinguishedName"));
}

TEST(GetDNTest, AnythingOnStandardErrorFailsTheLookUp) {
  const StandInShell stand_in({
      {"user",
       {{"unreachable",
         {{"stderr", "Get-ADUser : Unable to contact the server."}, {"stdout", "CN=x\n"}}},
        {"fatal", {{"exit", 4}}}}},
      {"group", {{"unreachable", {{"stderr", "Get-ADGroup : Unable to contact the server."}}}}},
  });
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);

  const platform::Result<std::string> user = GetDN(*shell, "user", "unreachable");
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().Text(),
            "failed to execute Get-ADUser command: Get-ADUser : Unable to contact the server.: "
            "Get-ADUser -Filter \"sAMAccountName -eq 'unreachable'\" | Select-Object "
            "-ExpandProperty DistinguishedName");

  const platform::Result<std::string> group = GetDN(*shell, "group", "unreachable");
  ASSERT_FALSE(group.has_value());
  EXPECT_THAT(group.error().Text(),
              HasSubstr("failed to execute Get-ADUser command: Get-ADGroup : Unable"))
      << "the same words for groups";

  const platform::Result<std::string> died = GetDN(*shell, "user", "fatal");
  ASSERT_FALSE(died.has_value());
  EXPECT_THAT(died.error().Text(), HasSubstr("failed to execute Get-ADUser command: "));
  EXPECT_THAT(died.error().Text(), HasSubstr("the shell has ended"));
  EXPECT_FALSE(GetDN(*shell, "user", "anyone").has_value()) << "a dead shell fails every look-up";
}

TEST(GetDNTest, LogsTheCommandAtDebug) {
  const std::shared_ptr<const platform::log::Logger> previous = platform::log::Default();
  const auto lines = std::make_shared<support::MemoryOutput>();
  const auto level = std::make_shared<platform::log::LevelVar>(platform::log::Level::kDebug);
  platform::log::SetDefault(std::make_shared<const platform::log::Logger>(
      platform::log::NewTextHandler(lines, {.level = level})));

  const StandInShell stand_in(nlohmann::json{{"user", nlohmann::json::object()}});
  const std::unique_ptr<platform::PowerShell> shell = stand_in.Start();
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(GetDN(*shell, "user", "krbtgt").has_value());
  platform::log::SetDefault(previous);

  ASSERT_EQ(lines->Lines().size(), 1U);
  EXPECT_THAT(lines->Lines()[0],
              HasSubstr("level=DEBUG msg=\"ps command\" filter=\"Get-ADUser -Filter "
                        "\\\"sAMAccountName -eq 'krbtgt'\\\" | Select-Object -ExpandProperty "
                        "DistinguishedName\""));
}

}  // namespace
}  // namespace korva::cmd::excluder
