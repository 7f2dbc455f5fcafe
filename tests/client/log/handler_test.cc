// The failure-history handler that InitLogger installs, against the stand-in server.
#include "client/log/handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "client/api/auth_provider.h"
#include "client/log/logger.h"
#include "tests/client/client_testing.h"
#include "tests/support/memory_output.h"

namespace korva::client::log {
namespace {

namespace plog = platform::log;
using support::Reply;
using support::StandInServer;
using testing::FakeTime;
using testing::SettingsFor;

// Installs the logger under test as the process-wide default, so the tests log through the plain
// plog functions and then compare what was posted with what was written.
class HandlerTest : public ::testing::Test {
 protected:
  // The earlier default logger is saved in the initializer list, before InitLogger in the body
  // replaces it.
  HandlerTest() : previous_(plog::Default()) {
    server.Respond("POST", "/p/history", Reply::Json(201, "{}"));
    config::Client cfg = SettingsFor(server);
    // Without retries a refused post is sent once, so the tests can count requests.
    cfg.RetryMax = 0;
    InitLogger(api::NewClient(api::NullAuthProvider::Shared(), cfg), "TollvaneFailed",
               /*use_json=*/true, output);
  }
  // Runs before the members are destroyed, so the default logger is switched back while the server
  // and the output still exist.
  ~HandlerTest() override { plog::SetDefault(previous_); }

  std::vector<std::string> Posts() const {
    std::vector<std::string> bodies;
    for (const support::RecordedRequest& post : server.Requests("POST", "/p/history")) {
      bodies.push_back(post.body);
    }
    return bodies;
  }

  // Relies on the JSON form chosen in the constructor, since each line is parsed as a document of
  // its own.
  std::vector<platform::json::Document> Lines() const {
    std::vector<platform::json::Document> lines;
    for (const std::string& line : output->Lines()) {
      lines.push_back(platform::json::Parse(line).value());
    }
    return lines;
  }

  StandInServer server;
  FakeTime time;
  std::shared_ptr<support::MemoryOutput> output = std::make_shared<support::MemoryOutput>();

 private:
  std::shared_ptr<const plog::Logger> previous_;
};

// Four lines are written but only the two at Error level are posted. Nothing waits before Posts()
// is read, because the post is made within the logging call.
TEST_F(HandlerTest, PostsErrorLinesOnlyWithTheirDetails) {
  plog::Info("started");
  plog::Warn("slow directory");
  plog::Error("no attributes");
  plog::Log(time.context, plog::Level::kError, "failed to update password",
            plog::String("username", "alice"), plog::String("dn", "cn=alice,dc=example"),
            plog::Err(platform::Error::New("got 500 error: down")));

  EXPECT_EQ(Posts(),
            (std::vector<std::string>{
                R"({"type":"IDFederation","result":"Failed","failedType":"TollvaneFailed",)"
                R"("message":"no attributes","detail":{}})",
                R"({"type":"IDFederation","result":"Failed","failedType":"TollvaneFailed",)"
                R"("message":"failed to update password","detail":{"err":"got 500 error: down",)"
                R"("ids":{"dn":"cn=alice,dc=example","entryUUID":"","id":"","primaryID":"",)"
                R"("type":"","uniqueID":""},"username":"alice"}})"}));
  const std::vector<platform::json::Document> lines = Lines();
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0]["msg"], "started");
  EXPECT_TRUE(lines[3].contains("source"));
}

// The report of a failed post is itself an Error line; if it were posted too, it would fail again
// and raise another.
TEST_F(HandlerTest, AFailedPostIsReportedOnceAndNotPosted) {
  server.Respond("POST", "/p/history", Reply::Json(400, R"({"message":"bad history"})"));

  plog::Error("failed to bind", plog::String("dn", "cn=svc"));

  EXPECT_EQ(Posts().size(), 1U);
  const std::vector<platform::json::Document> lines = Lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1]["level"], "ERROR");
  EXPECT_EQ(
      lines[1]["msg"],
      "failed to create the error log history: failed to request: got 400 error: bad history");
  // The report takes over the time and source of the line whose post failed, but none of its
  // attributes.
  EXPECT_EQ(lines[1]["time"], lines[0]["time"]);
  EXPECT_EQ(lines[1]["source"], lines[0]["source"]);
  EXPECT_FALSE(lines[1].contains("dn"));
}

TEST_F(HandlerTest, ErrorLinesRaisedByAPostAreWrittenButNotPosted) {
  // The queued answer serves one request, after which the fixture's 201 applies again. The HTML
  // body cannot be read as a JSON error, so the client logs a line of its own in the middle of the
  // post.
  server.Enqueue("POST", "/p/history",
                 Reply{.status = 404, .body = "<html>gone</html>", .content_type = "text/html"});

  plog::Error("first");

  // A second request here would mean that a line raised during the post had been posted as well.
  EXPECT_EQ(Posts().size(), 1U);
  std::vector<std::string> messages;
  for (const platform::json::Document& line : Lines()) messages.push_back(line["msg"]);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "first", "failed to unmarshal error body",
                          "failed to create the error log history: failed to request: got 404 "
                          "error: "}));
}

TEST_F(HandlerTest, PostsFromSeveralThreadsAtOnce) {
  {
    // Each jthread joins when the vector goes at the end of the inner block, so the counts below
    // are read after all six have finished. If a post under way on one thread held back those of
    // the others, fewer than six would arrive.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([t] { plog::Error("thread failure", plog::Int("thread", t)); });
    }
  }
  EXPECT_EQ(Posts().size(), 6U);
  EXPECT_EQ(Lines().size(), 6U);
}

TEST_F(HandlerTest, DerivedLoggersWriteButDoNotPost) {
  // WithAttrs gives a handler that still writes to the same output with the added attribute, but
  // has no part in posting.
  const plog::Logger derived(plog::Default()->GetHandler()->WithAttrs({plog::String("part", "x")}));
  derived.Error("from a derived logger");
  EXPECT_TRUE(Posts().empty());
  ASSERT_EQ(Lines().size(), 1U);
  EXPECT_EQ(Lines()[0]["part"], "x");
}

TEST_F(HandlerTest, ErrorExitPostsBeforeTheProcessEnds) {
  // The child runs this test again in a process of its own: a forked copy of this one could
  // inherit an allocator lock that the server's thread held at the fork, and hang on it. It
  // posts to this process's server, whose port it inherits through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child builds a fixture, and so a server, of its own. Setting the variable without
  // overwriting keeps the parent's port there, where the child's port would otherwise replace it.
  static constexpr char kPortVariable[] = "KORVA_TEST_HISTORY_PORT";
  ::setenv(kPortVariable, std::to_string(server.Port()).c_str(), /*overwrite=*/0);
  EXPECT_EXIT(
      {
        config::Client cfg = SettingsFor(server);
        cfg.Port = std::stoll(::getenv(kPortVariable));
        cfg.RetryMax = 0;
        InitLogger(api::NewClient(api::NullAuthProvider::Shared(), cfg), "TollvaneFailed",
                   /*use_json=*/true, output);
        ErrorExit(platform::Error::New("failed to verify the authentication: refused"));
      },
      ::testing::ExitedWithCode(1), "");
  ::unsetenv(kPortVariable);
  // The request comes from another process, so the test waits until the server has recorded it
  // before reading the body.
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_EQ(Posts().size(), 1U);
  EXPECT_NE(
      Posts()[0].find(R"("message":"failed to verify the authentication: refused","detail":{})"),
      std::string::npos)
      << Posts()[0];
}

// The refresh holds the provider's lock for its whole request. An Error line raised inside that
// request, if posted, would ask the same provider for its bearer and wait on that lock forever;
// the provider's own exchanges are therefore never posted.
TEST(HandlerRefreshTest, ErrorLinesOfARefreshAreWrittenWithoutPostingAndCannotDeadlock) {
  // This test uses no fixture, since it needs a provider with an account, so it saves and restores
  // the default logger itself.
  const std::shared_ptr<const plog::Logger> previous = plog::Default();
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","refreshToken":"r"})"));
  // The 401 on the password change leads to a refresh, and this unreadable 400 makes the client
  // log an Error line while the refresh is still under way.
  server.Respond("POST", "/auth/account/refresh",
                 Reply{.status = 400, .body = "<html>", .content_type = "text/html"});
  server.Respond("PUT", "/p/password", Reply::Json(401, "{}"));
  server.Respond("POST", "/p/history", Reply::Json(201, "{}"));
  config::Client cfg = SettingsFor(server);
  cfg.AccountAuthUser = "sync";
  cfg.AccountAuthPasswd = server::config::Secret("s");
  const api::Client client = api::NewClient(api::GetAuthProvider(cfg), cfg);
  const auto output = std::make_shared<support::MemoryOutput>();
  InitLogger(client, "TollvaneFailed", true, output);
  FakeTime time;

  const auto update = client.UpdatePassword(time.context, {.DN = "cn=a"}, "p", platform::Time());

  // Comes before the first ASSERT, which would leave the function at once and keep this test's
  // logger as the default.
  plog::SetDefault(previous);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().Text(), "failed to request: got 401 error: ");
  std::vector<std::string> messages;
  for (const std::string& line : output->Lines()) {
    messages.push_back(platform::json::Parse(line).value()["msg"]);
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"failed to unmarshal error body", "failed to refresh"}));
  // Only "failed to refresh", raised after the lock was let go, is posted.
  ASSERT_EQ(server.Requests("POST", "/p/history").size(), 1U);
  EXPECT_NE(server.Requests("POST", "/p/history")[0].body.find(R"("message":"failed to refresh")"),
            std::string::npos);
}

}  // namespace
}  // namespace korva::client::log
