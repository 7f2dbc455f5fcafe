// The providers, their choice, the login exchange and the 401 refresh-and-replay, against the
// stand-in server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "client/api/retryable.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

using server::config::Secret;
using support::Reply;
using support::StandInServer;
using testing::CapturedLog;
using testing::FakeTime;
using testing::SettingsFor;

// Sends a GET for /p/ping through client.Request, the general path that fills in the Authorization
// header and deals with a 401. The tests can so watch headers, refreshes and replays on a plain
// request whose answer body comes back as text.
platform::Result<std::string> Ping(const Client& client, const platform::Context& context) {
  platform::Result<platform::http::Request> request =
      platform::http::NewRequest(context, "GET", client.GetURL("/p/ping"));
  return client.Request(std::move(*request));
}

// Sets an account password on top of the server's settings, and that alone makes GetAuthProvider
// choose the login provider for accounts. The user and password are matched word for word in the
// login and refresh bodies further down, so a change here has to be made there too.
config::Client AccountSettings(const StandInServer& server) {
  config::Client cfg = SettingsFor(server);
  cfg.AccountAuthUser = "sync";
  cfg.AccountAuthPasswd = Secret("account-secret");
  return cfg;
}

// The order of choice is basic, account, LDAP, then null. Each row takes away the strongest
// password left in the row before, so the next provider in line must win.
TEST(GetAuthProviderTest, ChoosesByThePasswordsAlone) {
  struct Case {
    const char* basic;
    const char* account;
    const char* ldap;
    std::string_view type;
  };
  for (const Case& c : {Case{"b", "a", "l", kBasicAuth}, Case{"", "a", "l", kAccountAuth},
                        Case{"", "", "l", kLDAPAuth}, Case{"", "", "", kNullAuth}}) {
    config::Client cfg = testing::DefaultSettings();
    // User names are set in every row, the last one included. That row has three users and no
    // password and must still give the null provider, which shows that a name without a password
    // selects nothing.
    cfg.BasicAuthUser = cfg.AccountAuthUser = cfg.LDAPAuthUser = "someone";
    cfg.BasicAuthPasswd = Secret(c.basic);
    cfg.AccountAuthPasswd = Secret(c.account);
    cfg.LDAPAuthPasswd = Secret(c.ldap);
    EXPECT_EQ(GetAuthProvider(cfg)->GetType(), c.type);
  }
  // Compares pointers, not types: without any password the caller gets the one shared null
  // provider and not a fresh object.
  EXPECT_EQ(GetAuthProvider(testing::DefaultSettings()), NullAuthProvider::Shared());
}

TEST(BasicAuthProviderTest, EncodesUserAndPasswordAndNeverRefreshes) {
  const platform::Context context = platform::Context::Background();
  config::Client cfg = testing::DefaultSettings();
  cfg.BasicAuthPasswd = Secret("p");
  // The user is still empty here, and the colon is encoded all the same: the two bytes ":p" become
  // "OnA=".
  EXPECT_EQ(BasicAuthProvider(cfg).GetAuthorization(context).value(), "Basic OnA=");
  cfg.BasicAuthUser = "Aladdin";
  cfg.BasicAuthPasswd = Secret("open sesame");
  // Built only after the new user and password are in cfg. It encodes "Aladdin:open sesame", 19
  // bytes, which is why the value ends in two padding signs.
  BasicAuthProvider basic(cfg);
  EXPECT_EQ(basic.GetAuthorization(context).value(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_FALSE(basic.CanRefresh());
  EXPECT_EQ(basic.Refresh(context).Text(), "basic-auth does not support refresh");
  EXPECT_EQ(NullAuthProvider::Shared()->Refresh(context).Text(),
            "null-auth does not support refresh");
  // Having nothing to authorize with is a success with an empty value, not an error, so a client
  // with the null provider can still send its requests.
  EXPECT_EQ(NullAuthProvider::Shared()->GetAuthorization(context).value(), "");
}

TEST(BasicAuthProviderTest, VerifyingSendsNothingAndA401IsFinal) {
  StandInServer server;
  server.Respond("GET", "/p/ping", Reply::Json(401, R"({"message":"who are you"})"));
  config::Client cfg = SettingsFor(server);
  cfg.BasicAuthUser = "u";
  cfg.BasicAuthPasswd = Secret("p");
  const std::shared_ptr<AuthProvider> basic = GetAuthProvider(cfg);
  FakeTime time;

  // An error converts to true, so EXPECT_FALSE means that verifying succeeded. For these two
  // providers success says nothing about the password: no request is made, and the server set up
  // here would have answered 401 to the ping.
  EXPECT_FALSE(basic->VerifyAuthenticated(time.context));
  EXPECT_FALSE(NullAuthProvider::Shared()->VerifyAuthenticated(time.context));
  EXPECT_TRUE(server.Requests().empty());

  // A 401 leads to a replay only if the provider can refresh. Basic authorization cannot, so the
  // first 401 becomes the result and one request is recorded. The header holds "u:p", three bytes,
  // hence "dTpw" without padding.
  const platform::Result<std::string> answer = Ping(NewClient(basic, cfg), time.context);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "got 401 error: who are you");
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Basic dTpw");
}

TEST(LoginAuthProviderTest, LogsInOnceAndSendsTheBearer) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"access-1","refreshToken":"refresh-1",)"
                                  R"("roleName":"admin","roleInherit":""})"));
  server.Respond("GET", "/p/ping", Reply::Json(200, "{}"));
  const config::Client cfg = AccountSettings(server);
  // The client and the test share this provider. It holds the tokens, so they outlast a single
  // request.
  const std::shared_ptr<AuthProvider> provider = GetAuthProvider(cfg);
  const Client client = NewClient(provider, cfg);
  FakeTime time;

  // The first ping finds no token and logs in before it is sent; the second reuses the stored
  // bearer. A provider that forgot its token would show up below as a second login.
  ASSERT_TRUE(Ping(client, time.context));
  ASSERT_TRUE(Ping(client, time.context));

  const std::vector<support::RecordedRequest> logins =
      server.Requests("POST", "/auth/account/login");
  ASSERT_EQ(logins.size(), 1U);
  EXPECT_EQ(logins[0].body, R"({"userName":"sync","password":"account-secret"})");
  EXPECT_EQ(logins[0].Header("Authorization"), "");  // the login goes without authorization
  for (const support::RecordedRequest& ping : server.Requests("GET", "/p/ping")) {
    EXPECT_EQ(ping.Header("Authorization"), "Bearer access-1");
  }
  // Kept in memory only, never handed to child processes through the environment.
  EXPECT_EQ(std::getenv("_KORVA_ACCESS_TOKEN"), nullptr);
  EXPECT_EQ(std::getenv("_KORVA_REFRESH_TOKEN"), nullptr);
}

// The expected exchange is login, ping with access-1, 401, refresh, ping with access-2. The caller
// sees the last answer alone and learns nothing of the 401.
TEST(LoginAuthProviderTest, RefreshesAndReplaysOnceOn401) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"access-1","refreshToken":"refresh-1"})"));
  server.Respond("POST", "/auth/account/refresh",
                 Reply::Json(200, R"({"accessToken":"access-2"})"));
  // A queued reply is used up once and comes before the standing one set by Respond. The first
  // ping therefore gets the 401 and the replay gets the 200.
  server.Enqueue("GET", "/p/ping", Reply::Json(401, R"({"message":"expired"})"));
  server.Respond("GET", "/p/ping", Reply::Json(200, R"({"message":"pong"})"));
  const config::Client cfg = AccountSettings(server);
  const Client client = NewClient(GetAuthProvider(cfg), cfg);
  FakeTime time;

  const platform::Result<std::string> answer = Ping(client, time.context);

  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(*answer, R"({"message":"pong"})");
  const std::vector<support::RecordedRequest> pings = server.Requests("GET", "/p/ping");
  ASSERT_EQ(pings.size(), 2U);
  EXPECT_EQ(pings[0].Header("Authorization"), "Bearer access-1");
  EXPECT_EQ(pings[1].Header("Authorization"), "Bearer access-2");
  const std::vector<support::RecordedRequest> refreshes =
      server.Requests("POST", "/auth/account/refresh");
  ASSERT_EQ(refreshes.size(), 1U);
  // The refresh identifies itself by user name and refresh token; the password is not sent again.
  EXPECT_EQ(refreshes[0].body, R"({"userName":"sync","refreshToken":"refresh-1"})");
}

TEST(LoginAuthProviderTest, ReplaysAreBoundedWhenEveryRefreshSucceeds) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","refreshToken":"r"})"));
  // Refreshing keeps working while the ping keeps failing, so nothing but the replay limit can end
  // the exchange. Without that limit this test would loop.
  server.Respond("POST", "/auth/account/refresh", Reply::Json(200, R"({"accessToken":"b"})"));
  server.Respond("GET", "/p/ping", Reply::Json(401, R"({"message":"still no"})"));
  const config::Client cfg = AccountSettings(server);
  const Client client = NewClient(GetAuthProvider(cfg), cfg);
  FakeTime time;

  const platform::Result<std::string> answer = Ping(client, time.context);

  ASSERT_FALSE(answer);
  // The typed error must still be reachable through whatever wraps it, because callers read the
  // status code from it and not from the text.
  const ClientError* failure = answer.error().As<ClientError>();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->StatusCode, 401);
  EXPECT_EQ(failure->Message, "still no");
  // One first try plus one ping for each replay. With a limit of 2 that would be 3 pings and 2
  // refreshes: the last 401 is returned without another refresh.
  EXPECT_EQ(server.Requests("GET", "/p/ping").size(), 1U + kMaxRefreshReplays);
  EXPECT_EQ(server.Requests("POST", "/auth/account/refresh").size(),
            static_cast<std::size_t>(kMaxRefreshReplays));
}

// Follows a refresh that the server refuses with a 401. The stored tokens are dropped, so the
// replayed ping finds none and logs in again, which gives the order login, ping, refresh, login,
// ping.
TEST(LoginAuthProviderTest, ARefusedRefreshClearsTheTokensAndTheReplayLogsInAnew) {
  StandInServer server;
  // The queued reply serves the first login and the standing one serves the second, so the bearer
  // on a ping tells which login it came from.
  server.Enqueue("POST", "/auth/ldap/login",
                 Reply::Json(200, R"({"accessToken":"old","refreshToken":"old-refresh"})"));
  server.Respond("POST", "/auth/ldap/login",
                 Reply::Json(200, R"({"accessToken":"new","refreshToken":"new-refresh"})"));
  server.Respond("POST", "/auth/ldap/refresh",
                 Reply::Json(401, R"({"message":"refresh expired"})"));
  server.Enqueue("GET", "/p/ping", Reply::Json(401, "{}"));
  server.Respond("GET", "/p/ping", Reply::Json(200, "{}"));
  config::Client cfg = SettingsFor(server);
  cfg.LDAPAuthUser = "directory-user";
  cfg.LDAPAuthPasswd = Secret("ldap-secret");
  const std::shared_ptr<AuthProvider> provider = GetAuthProvider(cfg);
  ASSERT_EQ(provider->GetType(), kLDAPAuth);
  const Client client = NewClient(provider, cfg);
  FakeTime time;
  // Has to exist before the ping, since it collects what is logged during its lifetime.
  const CapturedLog log;

  ASSERT_TRUE(Ping(client, time.context));

  const std::vector<support::RecordedRequest> pings = server.Requests("GET", "/p/ping");
  ASSERT_EQ(pings.size(), 2U);
  EXPECT_EQ(pings[1].Header("Authorization"), "Bearer new");
  EXPECT_EQ(server.Requests("POST", "/auth/ldap/login").size(), 2U);
  // The refresh must carry the token of the first login. By the time of the second login that
  // token has been cleared.
  EXPECT_EQ(server.Requests("POST", "/auth/ldap/refresh")[0].body,
            R"({"userName":"directory-user","refreshToken":"old-refresh"})");
  const std::vector<std::string> debug = log.Messages("DEBUG");
  EXPECT_NE(std::ranges::find(debug, "cleared bearer and refresh token"), debug.end());
}

TEST(LoginAuthProviderTest, AFailedRefreshIsLoggedAndGivesA401) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","refreshToken":"r"})"));
  server.Respond("POST", "/auth/account/refresh", Reply::Json(500, R"({"message":"broken"})"));
  server.Respond("GET", "/p/ping", Reply::Json(401, R"({"message":"expired"})"));
  config::Client cfg = AccountSettings(server);
  // Without retries the 500 is final after one attempt. That keeps the text "giving up after 1
  // attempt(s)" below exact.
  cfg.RetryMax = 0;
  const Client client = NewClient(GetAuthProvider(cfg), cfg);
  FakeTime time;
  const CapturedLog log;

  const platform::Result<std::string> answer = Ping(client, time.context);

  ASSERT_FALSE(answer);
  // The caller gets the 401 of the ping, not the 500 of the refresh. The message after the colon
  // is empty; the reason for the failed refresh is found in the log.
  EXPECT_EQ(answer.error().Text(), "got 401 error: ");
  // Collects whole log lines instead of message texts, because the "err" field is compared as
  // well.
  const std::vector<platform::json::Document> errors = [&] {
    std::vector<platform::json::Document> found;
    for (const auto& line : log.Lines()) {
      if (line["level"] == "ERROR") found.push_back(line);
    }
    return found;
  }();
  // A single line also shows that a refresh that failed in this way is not tried again for the
  // same ping.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0]["msg"], "failed to refresh");
  // The text reads from the outermost step to the innermost: token refresh, request, retry loop,
  // status. Each layer adds its own prefix, so rewording one of them changes this line.
  EXPECT_EQ(errors[0]["err"],
            "failed to get token by refresh: failed to request: failed to call do: POST " +
                server.BaseURL() +
                "/auth/account/refresh giving up after 1 attempt(s), got 500: unexpected HTTP "
                "status 500 Internal Server Error");
}

TEST(LoginAuthProviderTest, VerifyingLogsInThenRefreshes) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","refreshToken":"r"})"));
  server.Respond("POST", "/auth/account/refresh", Reply::Json(200, R"({"accessToken":"b"})"));
  server.Respond("GET", "/p/ping", Reply::Json(200, "{}"));
  const config::Client cfg = AccountSettings(server);
  const std::shared_ptr<AuthProvider> provider = GetAuthProvider(cfg);
  FakeTime time;

  // Verifying with no token stored first logs in and then refreshes straight away, so it tries
  // both the credentials and the refresh token.
  ASSERT_FALSE(provider->VerifyAuthenticated(time.context));
  ASSERT_EQ(server.Requests().size(), 2U);
  EXPECT_EQ(server.Requests()[0].path, "/auth/account/login");
  EXPECT_EQ(server.Requests()[1].path, "/auth/account/refresh");
  // The refreshed token stays stored after verifying. A new login would have given "Bearer a"
  // here.
  EXPECT_EQ(provider->GetAuthorization(time.context).value(), "Bearer b");
}

TEST(LoginAuthProviderTest, LoginFailuresAreNotReplayedAndStoreNothing) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(401, R"({"message":"bad credentials"})"));
  const config::Client cfg = AccountSettings(server);
  const std::shared_ptr<AuthProvider> provider = GetAuthProvider(cfg);
  FakeTime time;

  const platform::Result<std::string> value = provider->GetAuthorization(time.context);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().Text(),
            "failed to login: failed to request: got 401 error: bad credentials");
  EXPECT_EQ(value.error().As<ClientError>()->StatusCode, 401);
  // A 401 from the login itself must not start a refresh or a replay, as there is no token to
  // refresh yet. One recorded request proves it.
  EXPECT_EQ(server.Requests().size(), 1U);

  // The failed login left nothing behind, so this ping tries to log in again. It fails while its
  // headers are being filled in, before the ping is sent, and the text gains two more prefixes.
  const platform::Result<std::string> ping = Ping(NewClient(provider, cfg), time.context);
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().Text(),
            "failed to set request headers: failed to get authorization value: failed to login: "
            "failed to request: got 401 error: bad credentials");

  // Takes the place of the standing 401. An empty body with status 200 is not valid JSON, so the
  // login must fail in decoding instead of storing an empty token.
  server.Respond("POST", "/auth/account/login", Reply::Json(200, ""));
  const platform::Result<std::string> empty = provider->GetAuthorization(time.context);
  ASSERT_FALSE(empty);
  // Compares the beginning alone, because the rest is the JSON parser's own wording.
  EXPECT_TRUE(
      empty.error().Text().starts_with("failed to login: failed to unmarshal response body: "))
      << empty.error().Text();
}

TEST(LoginAuthProviderTest, ReadsTheWholeReplyAndRefusesAPolicyThatDoesNotRead) {
  StandInServer server;
  // The three queued replies are used in this order: one that reads in full, one whose target
  // query has "cn", a name without a value, as its DN, and one whose policy is a number instead of
  // an object.
  server.Enqueue("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","refreshToken":"r","roleName":"admin",)"
                                  R"("dn":"cn=sync","ppolicy":{"id":"p1","name":"default",)"
                                  R"("targetBase":"dc=x","targetQuery":{"dn":"UID=A, DC=x"}}})"));
  server.Enqueue("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","ppolicy":{"targetQuery":{"dn":"cn"}}})"));
  server.Enqueue("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","ppolicy":5})"));
  // LoginByAccount is called directly, so the client needs no login provider and no token is
  // stored between the calls.
  const Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
  FakeTime time;

  const auto reply = client.LoginByAccount(time.context, "sync", "s");
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->RefreshToken, "r");
  EXPECT_EQ(reply->DN, "cn=sync");
  EXPECT_EQ(reply->PPolicy.TargetBase, "dc=x");
  // The DN comes back exactly as it was written, with its capitals and the space after the comma.
  // Reading it must not normalize the text.
  EXPECT_EQ(reply->PPolicy.TargetQuery.MarshalJSON().value(), R"({"dn":"UID=A, DC=x"})");

  // Two rounds use up the two remaining replies. Both hold a usable access token, yet the reply is
  // refused as a whole because its policy does not read.
  for (int refused = 0; refused < 2; ++refused) {
    const auto unread = client.LoginByAccount(time.context, "sync", "s");
    ASSERT_FALSE(unread);
    EXPECT_TRUE(unread.error().Text().starts_with("failed to unmarshal response body: "))
        << unread.error().Text();
  }
}

TEST(LogoutTest, SendsTheGivenTokenAsItsOwnBearer) {
  StandInServer server;
  // One logout is answered with no content and the other with a body that is not JSON. Both count
  // as success, so the answers are not decoded.
  server.Respond("POST", "/p/account/logout", Reply::Json(204, ""));
  server.Respond("POST", "/p/ldap/logout", Reply::Json(200, "ignored"));
  config::Client cfg = SettingsFor(server);
  // Gives the client an authorization of its own. Without it the test could not tell whether the
  // session token really replaces the client's value; here a "Basic" header would show the
  // mistake.
  cfg.BasicAuthPasswd = Secret("p");
  const Client client = NewClient(GetAuthProvider(cfg), cfg);
  FakeTime time;

  EXPECT_FALSE(client.LogoutByAccount(time.context, "session-1"));
  EXPECT_FALSE(client.LogoutByLDAP(time.context, "session-2"));

  ASSERT_EQ(server.Requests().size(), 2U);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer session-1");
  EXPECT_EQ(server.Requests()[1].Header("Authorization"), "Bearer session-2");
  EXPECT_EQ(server.Requests()[1].path, "/p/ldap/logout");
}

}  // namespace
}  // namespace korva::client::api
