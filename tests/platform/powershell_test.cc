#include "platform/powershell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace korva::platform {
namespace {

// The stand-in shell of the tests, by its full path.
PowerShellOptions StandIn(Duration time_limit = kSecond * 30) {
  // The full path makes the tests independent of the working directory and of PATH. The default
  // limit of 30 seconds leaves room for slow machines; tests that expect a timeout pass a short
  // one.
  return {.program = std::string(KORVA_SOURCE_DIR) + "/tests/fixtures/pwsh/pwsh",
          .command_time_limit = time_limit};
}

TEST(PowerShellTest, RunsCommandsOneAfterAnotherInOneProcess) {
  Result<std::unique_ptr<PowerShell>> shell = PowerShell::Start(StandIn());
  ASSERT_TRUE(shell.has_value()) << shell.error().Text();
  EXPECT_EQ((*shell)->Execute("Write-Output CN=Domain Admins,CN=Users").value().out,
            "CN=Domain Admins,CN=Users\n");
  EXPECT_EQ((*shell)->Execute("Write-Output").value().out, "\n");
  // This output resembles a marker for the end of an answer, yet it has to come back whole.
  EXPECT_EQ((*shell)->Execute("Write-Output korva-end-0 is not a marker").value().out,
            "korva-end-0 is not a marker\n");
  // Close returns an Error, which is false when nothing went wrong.
  EXPECT_FALSE((*shell)->Close());
  EXPECT_EQ((*shell)->Execute("Write-Output late").error().Text(), "the shell is closed");
}

TEST(PowerShellTest, AnythingOnStandardErrorFailsTheCommandWithItsText) {
  Result<std::unique_ptr<PowerShell>> shell = PowerShell::Start(StandIn());
  ASSERT_TRUE(shell.has_value());
  // The error joins what the shell wrote to standard error and the command, with a colon between
  // them.
  EXPECT_EQ((*shell)->Execute("Write-Error module not found").error().Text(),
            "module not found: Write-Error module not found");
  EXPECT_EQ((*shell)->Execute("Write-Output still here").value().out, "still here\n")
      << "a failed command leaves the shell usable";
}

TEST(PowerShellTest, NeverHangsOnAShellThatDiesOrStaysSilent) {
  Result<std::unique_ptr<PowerShell>> dying = PowerShell::Start(StandIn());
  ASSERT_TRUE(dying.has_value());
  EXPECT_EQ((*dying)->Execute("Die").error().Text(),
            "failed to run the command: Die: the shell has ended");
  EXPECT_FALSE((*dying)->Execute("Write-Output again").has_value());
  // Close still reports the shell's own exit status after commands have failed.
  EXPECT_EQ((*dying)->Close().Text(), "the shell ended with status 3");

  Result<std::unique_ptr<PowerShell>> silent = PowerShell::Start(StandIn(kMillisecond * 200));
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ((*silent)->Execute("Hang").error().Text(),
            "failed to run the command: Hang: no answer within 200ms");
  EXPECT_FALSE((*silent)->Execute("Write-Output again").has_value());
}

TEST(PowerShellTest, NeverHangsOnAShellThatTakesNoMoreInput) {
  // The stand-in stops reading at "Hang"; the rest of the command is far more than the shell's
  // input can hold, so writing it can never complete.
  Result<std::unique_ptr<PowerShell>> deaf = PowerShell::Start(StandIn(kMillisecond * 200));
  ASSERT_TRUE(deaf.has_value());
  // The command is a little over 8 MiB: 8 << 20 is 8,388,608 filler bytes after the "Hang" line.
  const std::string command = "Hang\n" + std::string(std::size_t{8} << 20, 'x');
  const Result<PowerShell::Output> output = (*deaf)->Execute(command);
  ASSERT_FALSE(output.has_value());
  // Only the end is compared, since the error may carry the huge command in front of it.
  EXPECT_THAT(output.error().Text(), ::testing::EndsWith(": no answer within 200ms"));
  EXPECT_FALSE((*deaf)->Execute("Write-Output again").has_value());
  EXPECT_FALSE((*deaf)->Close()) << "a shell ended by the runner is no failure of Close";
}

TEST(PowerShellTest, AProgramThatCannotStartIsAnError) {
  // The failure has to come from Start itself, not from the first Execute.
  const Result<std::unique_ptr<PowerShell>> missing =
      PowerShell::Start({.program = "korva-no-such-shell"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(),
            "failed to start korva-no-such-shell: No such file or directory");
}

}  // namespace
}  // namespace korva::platform
