// The REST client's sending path against the stand-in server: retries and their waits, the
// give-up texts, error answers, headers, connections, cancellation and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "client/api/retryable.h"
#include "tests/client/client_testing.h"
#include "tests/support/memory_output.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace korva::client::api {
namespace {

using platform::kSecond;
using support::Reply;
using support::StandInServer;
using testing::CapturedLog;
using testing::FakeTime;
using testing::SettingsFor;

// A client over the null provider whose transport logs into memory.
struct TestClient {
  // The default provider is the shared null one. A test that needs a particular Authorization
  // value passes its own provider instead.
  explicit TestClient(config::Client settings,
                      std::shared_ptr<AuthProvider> provider = NullAuthProvider::Shared())
      : cfg(std::move(settings)),
        transport_log(std::make_shared<support::MemoryOutput>()),
        client(NewClientWithRetryable(NewRetryableClient(cfg, transport_log), std::move(provider),
                                      cfg)) {}

  // Builds a request for a path on the configured server and runs it through the client's full
  // sending path. A request that can't be built comes back as the builder's own error, so a text
  // beginning "failed to call do" shows that the failure came later, from the client.
  platform::Result<std::string> Send(const platform::Context& context, std::string method,
                                     std::string_view path, std::string body = {}) const {
    platform::Result<platform::http::Request> request = platform::http::NewRequest(
        context, std::move(method), client.GetURL(path), std::move(body));
    if (!request) return platform::Fail(request.error());
    return client.Request(std::move(*request));
  }

  // The order of these three members matters, because C++ initializes members in the order of
  // their declaration. The client is built from cfg and transport_log, so both must stay above it.
  config::Client cfg;
  std::shared_ptr<support::MemoryOutput> transport_log;
  Client client;
};

// The attempts are one more than the waits: no wait follows the last attempt, so five attempts
// leave four waits of 1, 2, 4 and 8 seconds.
TEST(RequestTest, Gives503FiveAttemptsWithDoublingWaitsThenGivesUp) {
  StandInServer server;
  // An answer set with Respond serves every later request to the path, here all five attempts,
  // while Enqueue supplies answers that are used up one at a time before it.
  server.Respond("GET", "/p/ping", Reply::Json(503, R"({"message":"down"})"));
  FakeTime time;
  const TestClient test(SettingsFor(server));

  const platform::Result<std::string> answer = test.Send(time.context, "GET", "/p/ping");

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(),
            "failed to call do: GET " + server.BaseURL() +
                "/p/ping giving up after 5 attempt(s), got 503: unexpected HTTP status 503 "
                "Service Unavailable");
  // Once the attempts are used up, the 503 is reported as a plain error that can't be read as a
  // ClientError. The server's own "down" is also absent from the text, which names the HTTP status
  // instead.
  EXPECT_EQ(answer.error().As<ClientError>(), nullptr);
  EXPECT_EQ(server.Requests().size(), 5U);
  // The waits run on the fake clock, which records them, so the test checks 15 seconds of waiting
  // without spending them.
  EXPECT_EQ(time.clock->Waits(),
            (std::vector<platform::Duration>{kSecond, kSecond * 2, kSecond * 4, kSecond * 8}));
}

// Covers both forms of Retry-After, a number of seconds and an HTTP date. The queued 503 and 429
// are answered first, then the standing 200 ends the retries.
TEST(RequestTest, ObeysRetryAfterUpToTheGreatestWait) {
  StandInServer server;
  server.Enqueue("GET", "/p/ping", Reply{.status = 503, .headers = {{"Retry-After", "3600"}}});
  server.Enqueue(
      "GET", "/p/ping",
      Reply{.status = 429, .headers = {{"Retry-After", "Mon, 22 Dec 2025 00:00:40 GMT"}}});
  server.Respond("GET", "/p/ping", Reply::Json(200, R"({"message":"pong"})"));
  // The fake clock starts at 2025-12-22 00:00:00 UTC; the first wait, held to the greatest
  // wait, moves it on by 30 s.
  FakeTime time;
  const TestClient test(SettingsFor(server));

  const platform::Result<std::string> answer = test.Send(time.context, "GET", "/p/ping");

  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(*answer, R"({"message":"pong"})");
  // The 3600 seconds asked for are cut to 30, which brings the clock to 00:00:30. The date
  // 00:00:40 is then 10 seconds ahead, so the second wait depends on the first having moved the
  // clock.
  EXPECT_EQ(time.clock->Waits(), (std::vector<platform::Duration>{kSecond * 30, kSecond * 10}));
}

// Unlike a 503, a 429 that outlasts the attempts still has its body read, and the server's message
// ends the error text. The test also shows that a POST is retried.
TEST(RequestTest, A429AfterTheLastAttemptGivesTheServersMessage) {
  StandInServer server;
  server.Respond("POST", "/p/history", Reply::Json(429, R"({"message":"slow down"})"));
  FakeTime time;
  config::Client cfg = SettingsFor(server);
  // RetryMax counts the retries after the first attempt, so 1 gives the two attempts named in the
  // texts below.
  cfg.RetryMax = 1;
  const TestClient test(cfg);

  const platform::Result<std::string> answer = test.Send(time.context, "POST", "/p/history");

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(),
            "failed to call do: POST " + server.BaseURL() +
                "/p/history giving up after 2 attempt(s), got 429: slow down");

  // The body isn't JSON, so the decoding failure takes the place of the server's message after the
  // status. Only the start of the text is compared, since the rest is the decoder's own wording.
  server.Respond("POST", "/p/other",
                 Reply{.status = 429, .body = "<html>", .content_type = "text/html"});
  const platform::Result<std::string> html = test.Send(time.context, "POST", "/p/other");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().Text().starts_with(
      "failed to call do: POST " + server.BaseURL() +
      "/p/other giving up after 2 attempt(s), got 429: failed to unmarshal body: "))
      << html.error().Text();
}

// These statuses end the exchange after one attempt and give a ClientError with the status and
// message. The 501 is among them to show that not every 5xx status is retried, in contrast to the
// 503 above.
TEST(RequestTest, ErrorAnswersBecomeClientErrorsWithoutRetry) {
  StandInServer server;
  server.Respond("GET", "/p/user", Reply::Json(404, R"({"message":"no such user"})"));
  server.Respond("GET", "/p/html",
                 Reply{.status = 404, .body = "<html>", .content_type = "text/html"});
  // This body is valid JSON whose message has the wrong type. It must be told apart from the HTML
  // body, which isn't JSON at all: both lose the message, but only the HTML one is logged as a
  // decoding failure.
  server.Respond("GET", "/p/number", Reply::Json(400, R"({"message":5})"));
  server.Respond("GET", "/p/unimplemented", Reply::Json(501, R"({"message":"later"})"));
  FakeTime time;
  const TestClient test(SettingsFor(server));
  const CapturedLog log;

  struct Case {
    const char* path;
    int status;
    const char* message;
    bool logged;
  };
  for (const Case& c :
       {Case{"/p/user", 404, "no such user", false}, Case{"/p/html", 404, "", true},
        Case{"/p/number", 400, "", false}, Case{"/p/unimplemented", 501, "later", false}}) {
    // The captured log grows over the whole loop, so each case counts only the ERROR lines added
    // since this point.
    const std::size_t errors_before = log.Messages("ERROR").size();
    const platform::Result<std::string> answer = test.Send(time.context, "GET", c.path);
    ASSERT_FALSE(answer) << c.path;
    const ClientError* failure = answer.error().As<ClientError>();
    ASSERT_NE(failure, nullptr) << c.path;
    EXPECT_EQ(failure->StatusCode, c.status);
    EXPECT_EQ(failure->Message, c.message);
    // The text is always built from the status and the message, so the part after the colon stays
    // bare when no message could be read.
    EXPECT_EQ(answer.error().Text(),
              "got " + std::to_string(c.status) + " error: " + std::string(c.message));
    const std::vector<std::string> errors = log.Messages("ERROR");
    EXPECT_EQ(errors.size() - errors_before, c.logged ? 1U : 0U) << c.path;
    if (c.logged) {
      EXPECT_EQ(errors.back(), "failed to unmarshal error body");
    }
  }
  EXPECT_EQ(server.Requests().size(), 4U);  // one attempt each
  EXPECT_TRUE(time.clock->Waits().empty());
}

TEST(RequestTest, ARefusedConnectionIsRetriedAndLoggedByTheTransportAlone) {
  int port = 0;
  {
    // The server lives only inside this block. Its port is noted and then released, so that the
    // client connects to an address where the server no longer listens.
    const StandInServer gone;
    port = gone.Port();
  }
  // The settings are put together by hand, because SettingsFor takes a server and this one is
  // already gone.
  config::Client cfg = testing::DefaultSettings();
  cfg.Host = "127.0.0.1";
  cfg.Port = port;
  FakeTime time;
  const TestClient test(cfg);
  const CapturedLog log;

  const platform::Result<std::string> answer = test.Send(time.context, "PUT", "/p/password");

  ASSERT_FALSE(answer);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p/password";
  // The method appears as "Put" here, not "PUT" as in the log lines below. What follows the URL is
  // left unchecked, since it is the description of the connection failure.
  EXPECT_TRUE(
      answer.error().Text().starts_with("failed to call do: no response, unexpected "
                                        "error: Put \"" +
                                        url + "\": "))
      << answer.error().Text();
  EXPECT_EQ(time.clock->Waits().size(), 4U);
  const std::vector<std::string> lines = test.transport_log->Lines();
  // There is one line for each failed attempt: four waits lie between five attempts, and the last
  // failure is logged too.
  ASSERT_EQ(lines.size(), 5U);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("level=ERROR"), std::string::npos) << line;
    EXPECT_NE(line.find("msg=\"request failed\""), std::string::npos) << line;
    EXPECT_NE(line.find("method=PUT"), std::string::npos) << line;
    EXPECT_NE(line.find("url=" + url), std::string::npos) << line;
    EXPECT_NE(line.find("source="), std::string::npos) << line;
  }
  EXPECT_TRUE(log.Messages("ERROR").empty());  // nothing through the default logger
}

TEST(RequestTest, SetsHeadersAndLogsEachRequestAtDebug) {
  StandInServer server;
  server.Respond("GET", "/p/users", Reply::Json(200, "[]"));
  FakeTime time;
  const TestClient test(SettingsFor(server));
  const CapturedLog log;

  // The body is sent with a GET on purpose, to check below that it isn't dropped for that method.
  ASSERT_TRUE(test.Send(time.context, "GET", "/p/users", R"({"skip":0})"));

  const std::vector<support::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].Header("Authorization"), "");  // present, with no value
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"skip":0})");  // a GET carries its body
  const std::vector<platform::json::Document> lines = log.Lines();
  // Only the last captured line is examined, so lines logged earlier by other code don't disturb
  // the test. The request's own line has to be the final one.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["msg"], "requested");
  EXPECT_EQ(lines.back()["level"], "DEBUG");
  EXPECT_EQ(lines.back()["url"], server.BaseURL() + "/p/users");
  EXPECT_EQ(lines.back()["method"], "GET");
  // The transport's own Debug lines never show.
  EXPECT_TRUE(test.transport_log->Lines().empty());
}

TEST(RequestTest, AnInvalidHeaderValueIsRefusedWithoutSendingOrRetrying) {
  // A provider whose value holds a line break. Written out as it stands, it would end the
  // Authorization header and begin a second one, so the value has to be checked before anything is
  // sent.
  class Injecting final : public AuthProvider {
   public:
    // The remaining overrides only satisfy the interface: nothing can be refreshed, and the
    // default-constructed errors stand for success.
    bool CanRefresh() const override { return false; }
    platform::Result<std::string> GetAuthorization(const platform::Context&) override {
      return std::string("Bearer x\r\nX-Injected: 1");
    }
    std::string GetType() const override { return "injecting"; }
    platform::Error Refresh(const platform::Context&) override { return {}; }
    platform::Error VerifyAuthenticated(const platform::Context&) override { return {}; }
  };
  StandInServer server;
  FakeTime time;
  const TestClient test(SettingsFor(server), std::make_shared<Injecting>());

  const platform::Result<std::string> answer = test.Send(time.context, "GET", "/p/ping");

  ASSERT_FALSE(answer);
  // The error names the header but doesn't repeat its value, so the authorization text doesn't
  // reach the message.
  EXPECT_EQ(answer.error().Text(),
            "failed to call do: no response, unexpected error: Get \"" + server.BaseURL() +
                "/p/ping\": invalid header field value for \"Authorization\"");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(time.clock->Waits().empty());
}

TEST(RequestTest, FailuresThatAnotherAttemptCannotMendAreNotRetried) {
  StandInServer server;
  // The path redirects to itself, so following it can end only at the client's limit on redirects.
  server.Respond("GET", "/p/loop", Reply{.status = 302, .headers = {{"Location", "/p/loop"}}});
  FakeTime time;
  const TestClient test(SettingsFor(server));

  const platform::Result<std::string> looping = test.Send(time.context, "GET", "/p/loop");
  ASSERT_FALSE(looping);
  EXPECT_TRUE(looping.error().Text().starts_with(
      "failed to call do: no response, unexpected error: Get \"" + server.BaseURL() +
      "/p/loop\": "))
      << looping.error().Text();
  // A retry would start the whole chain again: five attempts would leave 55 requests here instead
  // of 11.
  EXPECT_EQ(server.Requests().size(), 11U);  // the request and ten redirects, once

  config::Client ftp = SettingsFor(server);
  // Host and port still point at the running server, so the scheme alone makes this request fail.
  ftp.Scheme = "ftp";
  const platform::Result<std::string> unsupported = TestClient(ftp).Send(time.context, "GET", "/x");
  ASSERT_FALSE(unsupported);
  EXPECT_TRUE(unsupported.error().Text().starts_with(
      "failed to call do: no response, unexpected error: Get \"ftp://127.0.0.1:"))
      << unsupported.error().Text();
  // Checked once for both failures, since they share the same clock.
  EXPECT_TRUE(time.clock->Waits().empty());
}

TEST(RequestTest, GetURLEscapesThePath) {
  config::Client cfg = testing::DefaultSettings();
  // GetURL only puts text together, so this client can do without a transport. Sending with it
  // isn't part of the test.
  const Client client(nullptr, cfg, NullAuthProvider::Shared());
  EXPECT_EQ(client.GetURL("/p/history/a b"), "http://localhost:18080/p/history/a%20b");
  // The question mark and hash are escaped so that they stay part of the path and don't begin a
  // query or a fragment. The slashes keep separating the segments.
  EXPECT_EQ(client.GetURL("/p/server/task/x?y#z/cancel"),
            "http://localhost:18080/p/server/task/x%3Fy%23z/cancel");
  // These characters are allowed in a path as they are and must pass through unchanged.
  EXPECT_EQ(client.GetURL("/p/a=b;c@d,e+f:g&h$i~j"),
            "http://localhost:18080/p/a=b;c@d,e+f:g&h$i~j");
  // The percent sign is itself escaped, so callers must pass unescaped paths: a ready-made "%20"
  // would become "%2520". The é becomes its two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(client.GetURL("/p/%é"), "http://localhost:18080/p/%25%C3%A9");
}

// The client reads the host of its address once, when it is made, and each of its operations
// goes by it: a host elsewhere through the proxy that the environment names, a loopback one
// straight there. (No name under "localhost" leaves the machine.)
TEST(RequestTest, AnOperationGoesThroughTheProxyOrStraightAsTheClientsHostSays) {
  const StandInServer proxy;
  StandInServer server;
  server.Respond("PUT", "/p/password", Reply::Json(200, R"({"notificationID":"n"})"));
  const support::ScopedEnvironment http_proxy("http_proxy", proxy.BaseURL());
  FakeTime time;
  config::Client elsewhere = testing::DefaultSettings();
  elsewhere.Host = "proxied.localhost";
  elsewhere.Port = 1;

  for (const config::Client& cfg : {elsewhere, SettingsFor(server)}) {
    const TestClient test(cfg);
    static_cast<void>(test.client.UpdatePassword(time.context, {.DN = "cn=a,dc=example,dc=com"},
                                                 "secret", platform::Time()));
  }

  const std::vector<support::RecordedRequest> proxied = proxy.Requests();
  ASSERT_EQ(proxied.size(), 1U);
  EXPECT_EQ(proxied.front().path, "http://proxied.localhost:1/p/password");
  EXPECT_EQ(server.Requests().size(), 1U);
}

TEST(RequestTest, SendsThePathExactlyAsGetURLWroteIt) {
  StandInServer server;
  FakeTime time;
  const TestClient test(SettingsFor(server));
  for (std::string_view path : {"/p/schedule/x/../../user", "/p/./schedules", "/p/a/.."}) {
    static_cast<void>(test.Send(time.context, "PUT", path));  // the stand-in answers 404
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().path, path) << "dot segments are no business of ours";
  }
}

TEST(RequestTest, AnAddressThatDoesNotParseFailsBeforeSending) {
  config::Client cfg = testing::DefaultSettings();
  cfg.Host = "a b";
  const Client client(nullptr, cfg, NullAuthProvider::Shared());
  // GetURL has no way to report the space in the host, so the bad address comes to light here,
  // when the request is built and its URL is parsed.
  const platform::Result<platform::http::Request> request =
      platform::http::NewRequest(platform::Context::Background(), "GET", client.GetURL("/p/ping"));
  ASSERT_FALSE(request);
  EXPECT_TRUE(request.error().Text().starts_with("parse \"http://a b:18080/p/ping\": "))
      << request.error().Text();
}

TEST(RequestTest, ReusesConnectionsAndServesManyThreadsAtOnce) {
  StandInServer server;
  server.Respond("GET", "/p/ping", Reply::Json(200, "{}"));
  const TestClient test(SettingsFor(server));
  // A real background context serves here because each answer is a 200 and no retry wait is
  // expected.
  const platform::Context context = platform::Context::Background();

  ASSERT_TRUE(test.Send(context, "GET", "/p/ping"));
  ASSERT_TRUE(test.Send(context, "GET", "/p/ping"));
  std::vector<support::RecordedRequest> sequential = server.Requests();
  ASSERT_EQ(sequential.size(), 2U);
  // The remote port is the client's end of the TCP connection, so equal ports show that the second
  // request used the connection of the first.
  EXPECT_EQ(sequential[0].remote_port, sequential[1].remote_port);

  // Atomic because eight threads add to it at once.
  std::atomic<int> succeeded = 0;
  {
    // The threads join when this vector is destroyed at the end of the block, so the count and the
    // server's records are complete before they are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
          if (test.Send(context, "GET", "/p/ping")) ++succeeded;
        }
      });
    }
  }
  // Eight threads with five requests each make 40, and all of them share one client.
  EXPECT_EQ(succeeded, 40);
  std::set<int> ports;
  for (const support::RecordedRequest& request : server.Requests())
    ports.insert(request.remote_port);
  // The set keeps each port once, so its size is the number of connections used over all 42
  // requests.
  EXPECT_LE(ports.size(), 9U);  // at most one connection per thread, plus the first one
}

TEST(RequestTest, GivingUpDropsTheKeptConnections) {
  StandInServer server;
  server.Respond("GET", "/p/ping", Reply::Json(200, "{}"));
  server.Respond("GET", "/p/busy", Reply::Json(503, "{}"));
  FakeTime time;
  config::Client cfg = SettingsFor(server);
  cfg.RetryMax = 1;
  const TestClient test(cfg);

  ASSERT_TRUE(test.Send(time.context, "GET", "/p/ping"));
  // With RetryMax at 1 this call makes two attempts and gives up. Together with the pings around
  // it that makes four requests, in the order the indices below rely on.
  ASSERT_FALSE(test.Send(time.context, "GET", "/p/busy"));
  ASSERT_TRUE(test.Send(time.context, "GET", "/p/ping"));

  const std::vector<support::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);  // kept between attempts
  EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
  EXPECT_NE(requests[2].remote_port, requests[3].remote_port);  // a new one after giving up
}

TEST(RequestTest, CancellingEndsAWaitAndAnAnswerUnderWayAtOnce) {
  StandInServer server;
  server.Respond("GET", "/p/ping", Reply::Json(503, "{}"));
  std::promise<void> release;
  // A shared future can be copied into the handler, which a plain future can't.
  std::shared_future<void> released = release.get_future().share();
  server.Handle("GET", "/p/slow", [released](const support::RecordedRequest&) {
    released.wait();
    return Reply::Json(200, "{}");
  });
  const TestClient test(SettingsFor(server));

  {  // during a retry wait
    FakeTime time;
    // Held waits don't finish by themselves, so the cancellation is the only thing that can end
    // this one.
    time.clock->HoldWaits(true);
    auto [context, cancel] = time.context.WithCancel();
    std::future<platform::Result<std::string>> answer = std::async(
        std::launch::async, [&, ctx = context] { return test.Send(ctx, "GET", "/p/ping"); });
    // Makes sure that the first attempt is over and its retry wait has begun. Cancelling earlier
    // could stop the request itself, which gives a different text and perhaps no recorded request.
    time.clock->AwaitWaiters(1);
    cancel();
    const platform::Result<std::string> result = answer.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().Is(platform::Canceled()));
    // The text lacks the "no response, unexpected error" part of the second case, because here the
    // server had answered and only the wait was broken off.
    EXPECT_EQ(result.error().Text(), "failed to call do: context canceled");
    EXPECT_EQ(server.Requests().size(), 1U);
  }
  {  // while the server holds its answer back
    auto [context, cancel] = platform::Context::Background().WithCancel();
    std::future<platform::Result<std::string>> answer = std::async(
        std::launch::async, [&, ctx = context] { return test.Send(ctx, "GET", "/p/slow"); });
    // The server's records carry over from the block above, so the slow request is the second one.
    // Waiting for it ensures that the request has arrived before it is cancelled.
    ASSERT_TRUE(server.WaitForRequests(2));
    cancel();
    // The result is collected before the handler is released, so it can't stem from the server's
    // answer: the cancellation alone must have ended the call.
    const platform::Result<std::string> result = answer.get();
    release.set_value();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().Is(platform::Canceled()));
    EXPECT_EQ(result.error().Text(),
              "failed to call do: no response, unexpected error: context canceled");
  }
}

TEST(RequestTest, VerifiesServerCertificatesUnlessTheSettingsSkipTheCheck) {
  const support::TempDir folder;
  // The certificate is made in the temporary folder, which is declared first and so outlives the
  // server.
  StandInServer server(support::MakeSelfSignedCertificate(folder.Path()));
  server.Respond("GET", "/p/ping", Reply::Json(200, R"({"message":"pong"})"));
  FakeTime time;

  const TestClient verifying(SettingsFor(server, /*tls=*/true));
  const platform::Result<std::string> refused = verifying.Send(time.context, "GET", "/p/ping");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with(
      "failed to call do: no response, unexpected error: Get \"" + server.BaseURL() +
      "/p/ping\": "))
      << refused.error().Text();
  // The first check would accept any failure for this URL. This one ties it to the certificate, so
  // that a refused connection, say, can't pass for it.
  EXPECT_NE(refused.error().Text().find("certificate"), std::string::npos)
      << refused.error().Text();
  EXPECT_TRUE(time.clock->Waits().empty());  // not retried
  EXPECT_TRUE(server.Requests().empty());

  config::Client skipping = SettingsFor(server, /*tls=*/true);
  // The same server and certificate as before: only this setting differs, so it alone accounts for
  // the success.
  skipping.SecureSkip = true;
  const platform::Result<std::string> answer =
      TestClient(skipping).Send(time.context, "GET", "/p/ping");
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(*answer, R"({"message":"pong"})");
}

}  // namespace
}  // namespace korva::client::api
