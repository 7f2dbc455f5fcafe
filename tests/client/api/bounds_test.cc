// What the client takes from a server that does not play fair, against the stand-in server:
// redirects out of the configured origin, answers past the bound of their operation, and the
// whole-attempt limit that uploads are free of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/retryable.h"
#include "tests/client/client_testing.h"
#include "tests/support/memory_output.h"
#include "tests/support/temp_dir.h"

namespace korva::client::api {
namespace {

using support::Reply;
using support::StandInServer;
using testing::FakeTime;
using ::testing::HasSubstr;
using testing::SettingsFor;

constexpr char kPassword[] = "Zebra-Secret-7";

// A client for `cfg` whose transport logs into memory.
Client QuietClient(const config::Client& cfg, std::shared_ptr<AuthProvider> provider) {
  return NewClientWithRetryable(NewRetryableClient(cfg, std::make_shared<support::MemoryOutput>()),
                                std::move(provider), cfg);
}

// A redirect of the password update or of a login elsewhere fails the call at once; the other
// server never hears of the password, the login or the authorization.
TEST(BoundsTest, ARedirectOutOfTheOriginSendsNothingThere) {
  StandInServer server;
  StandInServer elsewhere;
  elsewhere.Respond("PUT", "/p/password", Reply::Json(200, R"({"notificationID":"n-1"})"));
  elsewhere.Respond("POST", "/auth/account/login", Reply::Json(200, R"({"accessToken":"a"})"));
  server.Enqueue(
      "PUT", "/p/password",
      Reply{.status = 307, .headers = {{"Location", elsewhere.BaseURL() + "/p/password"}}});
  server.Enqueue(
      "PUT", "/p/password",
      Reply{.status = 302, .headers = {{"Location", elsewhere.BaseURL() + "/p/password"}}});
  server.Respond(
      "POST", "/auth/account/login",
      Reply{.status = 308, .headers = {{"Location", elsewhere.BaseURL() + "/auth/account/login"}}});
  config::Client cfg = SettingsFor(server);
  cfg.BasicAuthUser = "admin";
  cfg.BasicAuthPasswd = server::config::Secret("Basic-Secret-5");
  const Client client = QuietClient(cfg, GetAuthProvider(cfg));
  FakeTime time;

  for (const int status : {307, 302}) {
    const platform::Result<server::api::handler::EntryUpdateResponse> update =
        client.UpdatePassword(time.context, {.DN = "cn=a,dc=example,dc=com"}, kPassword,
                              platform::Time());
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().Text(),
              "failed to request: failed to call do: no response, unexpected error: Put \"" +
                  server.BaseURL() + "/p/password\": redirect refused: " + std::to_string(status) +
                  " " + std::string(platform::http::StatusText(status)) + " to \"" +
                  elsewhere.BaseURL() + "/p/password\" leaves the origin " + server.BaseURL());
  }
  const platform::Result<server::api::auth::LoginResponse> login =
      client.LoginByAccount(time.context, "admin", kPassword);
  ASSERT_FALSE(login);
  EXPECT_THAT(login.error().Text(), HasSubstr("redirect refused: 308 Permanent Redirect"));

  EXPECT_TRUE(elsewhere.Requests().empty());
  EXPECT_EQ(server.Requests().size(), 3U);  // none retried
  EXPECT_TRUE(time.clock->Waits().empty());
}

// The exchanges on the road of a password change take a mebibyte of answer at most, each past
// it retried by the table and then failed; the other operations take more.
TEST(BoundsTest, TheExchangesOfAPasswordChangeTakeAMebibyteAndTheOthersMore) {
  constexpr std::size_t kBeyond = (std::size_t{1} << 20U) + 1;
  StandInServer server;
  config::Client cfg = SettingsFor(server);
  cfg.RetryMax = 1;
  const Client client = QuietClient(cfg, NullAuthProvider::Shared());
  FakeTime time;
  struct Case {
    const char* method;
    const char* path;
    std::function<platform::Error()> call;
  };
  const std::vector<Case> bounded = {
      {"PUT", "/p/password",
       [&] {
         return client
             .UpdatePassword(time.context, {.DN = "cn=a,dc=example,dc=com"}, kPassword,
                             platform::Time())
             .error();
       }},
      {"POST", "/p/history", [&] { return client.CreateHistory(time.context, {}); }},
      {"POST", "/auth/account/login",
       [&] { return client.LoginByAccount(time.context, "admin", kPassword).error(); }},
      {"POST", "/auth/ldap/refresh",
       [&] { return client.RefreshByLDAP(time.context, "admin", "refresh-1").error(); }},
  };
  for (const Case& c : bounded) {
    SCOPED_TRACE(c.path);
    server.Respond(c.method, c.path, Reply::Large(kBeyond));
    const platform::Error error = c.call();
    EXPECT_THAT(error.Text(), HasSubstr("\": answer body longer than 1048576 bytes"));
    EXPECT_EQ(server.Requests(c.method, c.path).size(), 2U);
  }
  EXPECT_EQ(time.clock->Waits().size(), bounded.size());

  server.Respond("GET", "/p/ldap/management/csv/upload/passwords", Reply::Large(kBeyond * 8));
  const platform::Result<std::string> passwords =
      client.DownloadCSVPasswords(time.context, "c-1", server::api::handler::ResponseFormat("csv"));
  ASSERT_TRUE(passwords) << passwords.error().Text();
  EXPECT_EQ(passwords->size(), kBeyond * 8);
}

// Under a transport whose attempts may last a moment only, a request held that long fails as a
// time-out, while an upload, whose file may take long to send, waits for its answer.
TEST(BoundsTest, UploadsAreFreeOfTheWholeAttemptLimit) {
  const auto held = [](const char* answer) {
    return [answer](const support::RecordedRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      return Reply::Json(200, answer);
    };
  };
  StandInServer server;
  server.Handle("POST", "/p/ldap/management/csv/upload", held(R"({"csvID":"c-1"})"));
  server.Handle("GET", "/p/schedule/s-1", held(R"({"scheduleID":"s-1"})"));
  config::Client cfg = SettingsFor(server);
  cfg.RetryMax = 0;
  const auto transport = std::make_shared<const platform::http::RetryableClient>(
      platform::http::Options{.retry_max = 0,
                              .attempt_timeout = platform::kMillisecond * 200,
                              .answer_limit = kAnswerLimit,
                              .give_up = errorMessageHandler});
  const Client client = NewClientWithRetryable(transport, NullAuthProvider::Shared(), cfg);
  const support::TempDir folder;
  const std::string file = folder.File("users.csv");
  std::ofstream(file) << "dn\ncn=a,dc=example,dc=com\n";
  FakeTime time;

  const platform::Result<server::api::handler::LDAPEntryCSVResponse> upload = client.UploadCSV(
      time.context, server::core::entry::Type("user"), server::core::csvop::Operation("add"), file);
  ASSERT_TRUE(upload) << upload.error().Text();
  EXPECT_EQ(upload->CSVID, "c-1");

  const platform::Result<server::api::handler::ScheduleResponse> schedule =
      client.GetSchedule(time.context, "s-1");
  ASSERT_FALSE(schedule);
  EXPECT_THAT(schedule.error().Text(), HasSubstr("Operation timed out after "));
}

}  // namespace
}  // namespace korva::client::api
