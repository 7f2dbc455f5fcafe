/*
 * Checks which library's logger is the default after each start-up call, and that ErrorExit logs
 * its error and ends the process.
 */
#include "client/startup.h"

#include <gtest/gtest.h>

#include "client/log/level.h"
#include "client/log/logger.h"
#include "server/api/value/server_status.h"
#include "server/lib/log/log.h"
#include "server/startup.h"

namespace korva::client {
namespace {

namespace plog = platform::log;

TEST(StartUpTest, TheClientLibrarysLoggerReplacesTheServerLibrarysBeforeMain) {
  // Saved because the default logger is process-wide; the last lines put it and the level back.
  const std::shared_ptr<const plog::Logger> before = plog::Default();
  // Runs first, so that the client's StartUp has a logger to replace.
  server::StartUp();
  EXPECT_EQ(plog::Default(), server::lib::log::SourceLogger());

  StartUp();
  StartUp();  // again: nothing more happens
  EXPECT_EQ(plog::Default(), log::StartUpLogger());
  EXPECT_EQ(log::SharedLevel()->Get(), plog::Level::kInfo);
  // Still zero, so neither start-up call marks the server as started.
  EXPECT_TRUE(server::api::value::CurrentServerStatus().StartedAt.IsZero());

  // The verbose switch lowers the shared level; the server library's stays at Info.
  log::SharedLevel()->Set(plog::Level::kDebug);
  EXPECT_TRUE(
      plog::Default()->GetHandler()->Enabled(platform::Context::Background(), plog::Level::kDebug));
  EXPECT_EQ(server::lib::log::Level()->Get(), plog::Level::kInfo);
  log::SharedLevel()->Set(plog::Level::kInfo);
  plog::SetDefault(before);
}

TEST(ErrorExitTest, LogsTheErrorsTextAndEndsWithStatusOne) {
  // The exit happens in a child process, whose standard error is matched against the text.
  EXPECT_EXIT(log::ErrorExit(platform::Error::New("failed to verify the authentication: no")),
              ::testing::ExitedWithCode(1), "failed to verify the authentication: no");
}

}  // namespace
}  // namespace korva::client
