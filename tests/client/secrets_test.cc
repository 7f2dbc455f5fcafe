// No secret of the client library (passwords, tokens, the Basic value) reaches a log line, the
// transport's own lines or a failure history post, along the roads that handle them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/log/level.h"
#include "client/log/logger.h"
#include "tests/client/client_testing.h"
#include "tests/support/memory_output.h"

namespace korva::client {
namespace {

namespace plog = platform::log;
using server::config::Secret;
using support::Reply;
using support::StandInServer;

// Collects all that a run lets out, namely standard error, log lines and history posts, as one
// text to search for secrets. Each test installs the logger itself, because its settings differ.
class SecretsTest : public ::testing::Test {
 protected:
  // At Debug level the most talkative lines are searched too, not only those a user normally sees.
  SecretsTest() : previous_(plog::Default()) { log::SharedLevel()->Set(plog::Level::kDebug); }
  // The level and the default logger belong to the whole process, so both are put back for later
  // tests.
  ~SecretsTest() override {
    plog::SetDefault(previous_);
    log::SharedLevel()->Set(plog::Level::kInfo);
  }

  // Everything written or posted while `run` runs.
  std::string Everything(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the run because lines can go there without passing through
    // the output object.
    run();
    std::string seen = ::testing::internal::GetCapturedStderr();
    for (const std::string& line : output->Lines()) seen += line + "\n";
    for (const support::RecordedRequest& post : server.Requests("POST", "/p/history")) {
      seen += post.body + "\n";
    }
    return seen;
  }

  StandInServer server;
  testing::FakeTime time;
  std::shared_ptr<support::MemoryOutput> output = std::make_shared<support::MemoryOutput>();

 private:
  std::shared_ptr<const plog::Logger> previous_;
};

TEST_F(SecretsTest, LoginTokensAndPasswordsStayOutOfLinesAndPosts) {
  server.Respond(
      "POST", "/auth/account/login",
      Reply::Json(200, R"({"accessToken":"Access-Token-1","refreshToken":"Refresh-Token-1"})"));
  server.Respond("POST", "/auth/account/refresh",
                 Reply::Json(200, R"({"accessToken":"Access-Token-2"})"));
  // The first password change gets 401, which brings the refresh and its Access-Token-2 into play;
  // later ones get a 500 with a body that is not JSON.
  server.Enqueue("PUT", "/p/password", Reply::Json(401, "{}"));
  server.Respond("PUT", "/p/password",
                 Reply{.status = 500, .body = "<html>", .content_type = "text/html"});
  // The posts meet the same kind of trouble, so the lines about failed posts are searched as well.
  server.Enqueue("POST", "/p/history", Reply::Json(401, "{}"));
  server.Respond("POST", "/p/history",
                 Reply{.status = 400, .body = "<html>", .content_type = "text/html"});
  config::Client cfg = testing::SettingsFor(server);
  cfg.AccountAuthUser = "sync";
  cfg.AccountAuthPasswd = Secret("Acct-Secret-1");
  cfg.RetryMax = 1;

  // An ASSERT inside the lambda leaves only the lambda; the text is still gathered and the checks
  // below still run.
  const std::string seen = Everything([&] {
    const std::shared_ptr<api::AuthProvider> provider = api::GetAuthProvider(cfg);
    const api::Client client = api::NewClient(provider, cfg);
    log::InitLogger(client, "TollvaneFailed", false, output);
    // Logs the whole settings object, password included, to put the masking to the test.
    plog::Info("config", plog::Any("client", cfg));
    // This returns an Error, which is true when something failed, so ASSERT_FALSE means that the
    // login worked.
    ASSERT_FALSE(provider->VerifyAuthenticated(time.context));
    const auto update =
        client.UpdatePassword(time.context, server::core::entry::IDs{.DN = "cn=alice,dc=example"},
                              "New-Password-1", platform::Time());
    ASSERT_FALSE(update);
    plog::Log(time.context, plog::Level::kError, "failed to update password",
              plog::String("username", "alice"), plog::String("dn", "cn=alice,dc=example"),
              plog::Err(update.error()));
  });

  // These two checks show that the lines really were captured; without them the search below would
  // also pass on an empty text.
  EXPECT_NE(seen.find("failed to update password"), std::string::npos);
  EXPECT_NE(seen.find("accountAuthPasswd=***"), std::string::npos) << seen;
  for (const char* secret :
       {"Acct-Secret-1", "Access-Token-1", "Refresh-Token-1", "Access-Token-2", "New-Password-1"}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in:\n" << seen;
  }
  EXPECT_FALSE(server.Requests("POST", "/p/history").empty());
}

TEST_F(SecretsTest, ALoginReplyThatDoesNotDecodeKeepsItsTokensOutOfTheError) {
  // Each reply breaks the decoding in another way: a string that never ends, an escape JSON does
  // not know, and valid JSON whose "ppolicy" is a string. That string repeats the token, so an
  // error quoting the offending value would give it away.
  struct Case {
    const char* name;
    const char* reply;
  } cases[] = {
      {"cut short", R"({"refreshToken":"Refresh-Token-1","accessToken":"Access-Token-1)"},
      {"bad escape", R"({"accessToken":"Access-Token-1\q","refreshToken":"Refresh-Token-1"})"},
      {"wrong type", R"({"accessToken":"Access-Token-1","refreshToken":"Refresh-Token-1",)"
                     R"("ppolicy":"Access-Token-1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, so its posts stay apart, whereas the output is the fixture's
    // and keeps the lines of earlier cases.
    StandInServer own_server;
    own_server.Respond("POST", "/auth/account/login", Reply::Json(200, c.reply));
    own_server.Respond("POST", "/p/history", Reply::Json(200, "{}"));
    config::Client cfg = testing::SettingsFor(own_server);
    cfg.AccountAuthUser = "sync";
    cfg.AccountAuthPasswd = Secret("Acct-Secret-1");
    cfg.RetryMax = 0;

    // Declared outside the block so that it can be checked after the capture has ended.
    platform::Error refused;
    ::testing::internal::CaptureStderr();
    {
      const std::shared_ptr<api::AuthProvider> provider = api::GetAuthProvider(cfg);
      const api::Client client = api::NewClient(provider, cfg);
      log::InitLogger(client, "TollvaneFailed", false, output);
      refused = provider->VerifyAuthenticated(time.context);
      plog::Error("failed to verify the authentication", plog::Err(refused));
    }
    // Gathers the text as Everything() does, which cannot be used here because it reads the posts
    // of the fixture's server.
    std::string seen = ::testing::internal::GetCapturedStderr();
    for (const std::string& line : output->Lines()) seen += line + "\n";
    for (const support::RecordedRequest& post : own_server.Requests("POST", "/p/history")) {
      seen += post.body + "\n";
    }

    // Checked only now, since leaving the loop body earlier would keep standard error captured.
    ASSERT_TRUE(refused);
    // Only the start is compared, as the decoder's own words differ from case to case.
    EXPECT_THAT(refused.Text(), ::testing::StartsWith("failed to login: failed to unmarshal "
                                                      "response body: "));
    for (const char* secret : {"Acct-Secret-1", "Access-Token-1", "Refresh-Token-1"}) {
      EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in:\n" << seen;
    }
  }
}

TEST_F(SecretsTest, TheBasicValueStaysOutOfLinesAndPosts) {
  server.Respond("GET", "/p/ping", Reply::Json(401, R"({"message":"who"})"));
  // Refusing the post makes the logger report that failure too, which adds one more line to
  // search.
  server.Respond("POST", "/p/history", Reply::Json(403, "{}"));
  config::Client cfg = testing::SettingsFor(server);
  cfg.BasicAuthUser = "u";
  cfg.BasicAuthPasswd = Secret("Basic-Secret-1");

  const std::string seen = Everything([&] {
    const api::Client client = api::NewClient(api::GetAuthProvider(cfg), cfg);
    log::InitLogger(client, "TollvaneFailed", true, output);
    const auto ping = client.GetPing(time.context);
    ASSERT_FALSE(ping);
    // An Error line, so the settings go into the posted detail as well as the written line.
    plog::Error("failed to ping", plog::Err(ping.error()), plog::Any("client", cfg));
  });

  // Proves that the password was really sent. The Basic scheme joins user and password with a
  // colon and encodes them in base64.
  ASSERT_EQ(server.Requests("GET", "/p/ping")[0].Header("Authorization"),
            "Basic dTpZYXXzCc8JXFUkXTSgMM==");
  // The encoded form is as good as the password, so both are searched for. It is given without its
  // "=" padding, to match a text that drops it.
  for (const char* secret : {"Basic-Secret-1", "dTpZYXXzCc8JXFUkXTSgMM"}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in:\n" << seen;
  }
}

}  // namespace
}  // namespace korva::client
