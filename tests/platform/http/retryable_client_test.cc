// What the transport does on its own, below the REST client: its bounds on time (the TLS
// handshake, silence, a whole attempt), on the size of answers, and on where redirects lead.
#include "platform/http/retryable_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/retry_policy.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gzip_bomb.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/stand_in_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace korva::platform::http {
namespace {

using ::testing::StartsWith;

// A request of `method` to `url` on a fake clock that records the retry waits.
struct TimedRequest {
  TimedRequest(const char* method, const std::string& url)
      : request(NewRequest(platform::Context::Background().WithClock(clock), method, url).value()) {
  }

  std::shared_ptr<support::FakeClock> clock = std::make_shared<support::FakeClock>();
  Request request;
};

// Checks that the transport gave `timed` up after `attempts` attempts of a failure without an
// answer, retryable or not; the failure's own reason, after the operation and URL.
std::string GivenUpFor(const platform::Result<Response>& answer, const TimedRequest& timed,
                       int attempts, bool retryable) {
  if (answer) {
    ADD_FAILURE() << "answered with status " << answer->status;
    return {};
  }
  const Request& request = timed.request;
  std::string operation = request.method.substr(0, 1);
  for (const char c : request.method.substr(1)) operation += static_cast<char>(std::tolower(c));
  const std::string prefix = request.method + " " + request.url + " giving up after " +
                             std::to_string(attempts) + " attempt(s): " + operation + " \"" +
                             request.url + "\": ";
  const std::string& text = answer.error().Text();
  EXPECT_THAT(text, StartsWith(prefix));
  const TransferError* kind = answer.error().As<TransferError>();
  EXPECT_TRUE(kind != nullptr && kind->retryable == retryable) << text;
  EXPECT_EQ(timed.clock->Waits().size(), static_cast<std::size_t>(attempts - 1));
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

TEST(RetryableClientTest, BoundsAStalledTlsHandshakeAndRetriesIt) {
  const support::SilentServer silent;
  const RetryableClient client(
      Options{.retry_max = 1, .tls_handshake_timeout = platform::kMillisecond * 200});
  const TimedRequest timed("GET", "https://127.0.0.1:" + std::to_string(silent.Port()) + "/p/ping");

  const platform::Result<Response> answer = client.Do(timed.request);

  EXPECT_EQ(GivenUpFor(answer, timed, 2, true), "TLS handshake timeout");
}

// A server that takes the request and never answers: each attempt ends after the stall span and
// is retried as a failure without an answer.
TEST(RetryableClientTest, BoundsAnAttemptThatReceivesNothingAndRetriesIt) {
  const support::SilentServer silent;
  const RetryableClient client(Options{.retry_max = 1, .stall_timeout = platform::kSecond});
  const TimedRequest timed("GET", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/p/ping");

  const platform::Result<Response> answer = client.Do(timed.request);

  EXPECT_THAT(GivenUpFor(answer, timed, 2, true), StartsWith("Operation too slow"));
}

// A request that carries a password and an authorization, as the password update does.
void CarryPassword(Request& request) {
  request.body = R"({"password":"Zebra-Secret-7"})";
  request.headers.Set("Authorization", "Basic YWRtaW46c2VjcmV0");
  request.headers.Set("Content-Type", "application/json");
}

// A redirect out of the request's origin is refused at once: the other address receives
// nothing, neither the body nor the authorization, and the attempt is not retried.
TEST(RetryableClientTest, RefusesRedirectsOutOfTheOriginBeforeAnythingGoesThere) {
  const support::TempDir folder;
  const support::TlsFiles tls = support::MakeSelfSignedCertificate(folder.Path());
  struct Case {
    const char* name;
    bool https;
    int status;
    bool same_port;  // else to another server
  };
  const RetryableClient client(Options{.skip_certificate_check = true});
  const auto refused = [&](const Case& c) {
    const auto origin = c.https ? std::make_unique<support::StandInServer>(tls)
                                : std::make_unique<support::StandInServer>();
    support::StandInServer elsewhere;
    const std::string location =
        c.same_port ? "http://localhost:" + std::to_string(origin->Port()) + "/p/password"
                    : elsewhere.BaseURL() + "/p/password";
    origin->Respond("PUT", "/p/redirected",
                    support::Reply{.status = c.status, .headers = {{"Location", location}}});
    TimedRequest timed("PUT", origin->BaseURL() + "/p/redirected");
    CarryPassword(timed.request);

    const platform::Result<Response> answer = client.Do(timed.request);

    EXPECT_EQ(origin->Requests().size(), 1U);  // the redirected request alone
    EXPECT_TRUE(elsewhere.Requests().empty());
    EXPECT_EQ(GivenUpFor(answer, timed, 1, false), "redirect refused: " + std::to_string(c.status) +
                                                       " " + std::string(StatusText(c.status)) +
                                                       " to \"" + location +
                                                       "\" leaves the origin " + origin->BaseURL());
  };
  for (const Case& c : {Case{"307 to another port", false, 307, false},
                        Case{"308 to another port", false, 308, false},
                        Case{"302 to another port", false, 302, false},
                        Case{"303 to another host name", false, 303, true},
                        Case{"307 from https to http", true, 307, false}}) {
    SCOPED_TRACE(c.name);
    refused(c);
  }

  // A location that does not read as a URL cannot be shown to stay in the origin.
  support::StandInServer server;
  server.Respond("PUT", "/p/redirected",
                 support::Reply{.status = 307, .headers = {{"Location", "http://[::1"}}});
  TimedRequest timed("PUT", server.BaseURL() + "/p/redirected");
  CarryPassword(timed.request);
  EXPECT_EQ(GivenUpFor(client.Do(timed.request), timed, 1, false),
            "redirect refused: 307 Temporary Redirect to \"http://[::1\", which does not read as a "
            "URL, from " +
                server.BaseURL());
}

// Within the origin, written relative or whole (in any letter case), redirects are followed as
// libcurl follows them: 307 and 308 send the method and body again.
TEST(RetryableClientTest, FollowsRedirectsWithinTheOrigin) {
  support::StandInServer server;
  const std::string port = std::to_string(server.Port());
  server.Respond("PUT", "/p/moved", support::Reply::Json(200, R"({"notificationID":"n-1"})"));
  server.Respond("PUT", "/p/relative",
                 support::Reply{.status = 307, .headers = {{"Location", "/p/moved"}}});
  server.Respond(
      "PUT", "/p/absolute",
      support::Reply{.status = 308,
                     .headers = {{"Location", "HTTP://127.0.0.1:" + port + "/p/moved"}}});
  const RetryableClient client(Options{});

  for (const char* path : {"/p/relative", "/p/absolute"}) {
    SCOPED_TRACE(path);
    TimedRequest timed("PUT", server.BaseURL() + path);
    CarryPassword(timed.request);
    const platform::Result<Response> answer = client.Do(timed.request);
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"notificationID":"n-1"})");
  }
  const std::vector<support::RecordedRequest> moved = server.Requests("PUT", "/p/moved");
  ASSERT_EQ(moved.size(), 2U);
  for (const support::RecordedRequest& request : moved) {
    EXPECT_EQ(request.body, R"({"password":"Zebra-Secret-7"})");
  }
}

// The body is counted as it unfolds: a gzip body far below the bound that decodes past it fails
// like a plain answer past it, as a network failure that is retried; a request's own bound
// replaces the transport's.
TEST(RetryableClientTest, FailsAnAnswerPastItsBoundAfterDecodingAndRetriesIt) {
  constexpr std::size_t kBound = std::size_t{1} << 20U;
  const std::string bomb = support::GzipOfZeros(16 * kBound);
  ASSERT_LT(bomb.size(), kBound / 8);
  support::StandInServer server;
  server.Respond("GET", "/p/large", support::Reply::Large(std::size_t{300} << 20U));
  server.Respond("GET", "/p/bomb",
                 support::Reply{.body = bomb, .headers = {{"Content-Encoding", "gzip"}}});
  const RetryableClient client(Options{.retry_max = 1, .answer_limit = kBound});

  for (const char* path : {"/p/large", "/p/bomb"}) {
    SCOPED_TRACE(path);
    const TimedRequest timed("GET", server.BaseURL() + path);
    const platform::Result<Response> answer = client.Do(timed.request);
    EXPECT_EQ(GivenUpFor(answer, timed, 2, true), "answer body longer than 1048576 bytes");
    EXPECT_EQ(server.Requests("GET", path).size(), 2U);
  }

  TimedRequest roomy("GET", server.BaseURL() + "/p/bomb");
  roomy.request.answer_limit = 16 * kBound;
  const platform::Result<Response> whole = client.Do(roomy.request);
  ASSERT_TRUE(whole) << whole.error().Text();
  EXPECT_EQ(whole->body, std::string(16 * kBound, '\0'));
}

TEST(RetryableClientTest, FailsAnAnswerWhoseHeaderIsPastItsBound) {
  support::StandInServer server;
  support::HeaderFields fields;
  for (int i = 0; i < 300; ++i) {
    fields.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
  }
  server.Respond("GET", "/p/ping", support::Reply{.headers = fields});
  const RetryableClient client(Options{.retry_max = 0});
  const TimedRequest timed("GET", server.BaseURL() + "/p/ping");

  const platform::Result<Response> answer = client.Do(timed.request);

  EXPECT_EQ(GivenUpFor(answer, timed, 1, true), "answer header longer than 262144 bytes");
}

// A peer that trickles its answer fast enough to pass the stall limit is given up after the
// whole-attempt limit, header or no header, as a time-out that is retried; a request may lift
// the limit.
TEST(RetryableClientTest, GivesUpAnAttemptPastTheWholeLimitAndRetriesIt) {
  support::StandInServer server;
  server.Respond("GET", "/p/trickle", support::Reply::Trickle(1000, std::chrono::milliseconds(20)));
  server.Respond("GET", "/p/slow", support::Reply::Trickle(10, std::chrono::milliseconds(50)));
  const RetryableClient client(
      Options{.retry_max = 1, .attempt_timeout = platform::kMillisecond * 300});
  const TimedRequest timed("GET", server.BaseURL() + "/p/trickle");

  const auto started = std::chrono::steady_clock::now();
  const platform::Result<Response> answer = client.Do(timed.request);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_THAT(GivenUpFor(answer, timed, 2, true), StartsWith("Operation timed out after "));
  EXPECT_EQ(server.Requests("GET", "/p/trickle").size(), 2U);
  EXPECT_LT(took, std::chrono::seconds(5));

  TimedRequest unbounded("GET", server.BaseURL() + "/p/slow");
  unbounded.request.attempt_timeout = platform::Duration();
  const platform::Result<Response> slow = client.Do(unbounded.request);
  ASSERT_TRUE(slow) << slow.error().Text();
  EXPECT_EQ(slow->body, std::string(10, 'x'));
}

// A stream body of fixed text, handed over in pieces of at most five bytes.
class PiecesStream final : public BodyStream {
 public:
  explicit PiecesStream(std::string text) : text_(std::move(text)) {}

  platform::Result<std::size_t> Read(std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), text_.size() - sent_, std::size_t{5}});
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(sent_), count, buffer.begin());
    sent_ += count;
    return count;
  }

 private:
  std::string text_;
  std::size_t sent_ = 0;
};

// One request of each kind the transport sends, in an order where each follows another kind.
std::vector<Request> RequestsOfEachKind(const std::string& base) {
  const auto make = [&](const char* method, std::string body = {}) {
    Request request =
        NewRequest(platform::Context::Background(), method, base + "/p/echo", std::move(body))
            .value();
    request.headers.Set("Authorization", "Basic YWRtaW46c2VjcmV0");
    request.headers.Set("Content-Type", "application/json");
    return request;
  };
  Request streamed = make("POST");
  streamed.stream = []() -> platform::Result<std::unique_ptr<BodyStream>> {
    return std::make_unique<PiecesStream>("a form written while it is sent");
  };
  streamed.headers.Set("Content-Type", "multipart/form-data; boundary=b");
  Request other_authorization = make("PUT", R"({"password":"Other-Secret-8"})");
  other_authorization.headers.Set("Authorization", "Bearer token");
  Request bare = NewRequest(platform::Context::Background(), "GET", base + "/p/echo").value();
  return {make("HEAD"),
          make("GET"),
          make("PUT", R"({"password":"Zebra-Secret-7"})"),
          std::move(streamed),
          make("HEAD"),
          make("DELETE", R"({"dn":"cn=x"})"),
          make("GET", R"({"skip":0})"),
          make("DELETE"),
          make("PATCH"),
          std::move(other_authorization),
          make("PUT", R"({"password":"Zebra-Secret-7"})"),
          std::move(bare),
          make("POST", R"({"password":"Zebra-Secret-7"})")};
}

// An easy handle keeps its options from one transfer to the next: each request on a reused
// handle goes out exactly as the same request does on a fresh one, whatever kind of request
// the handle sent before, and its answer reads the same.
TEST(RetryableClientTest, AReusedHandleSendsWhatAFreshOneSends) {
  support::StandInServer server;
  for (const char* method : {"GET", "PUT", "POST", "DELETE", "PATCH"}) {
    server.Respond(method, "/p/echo", support::Reply::Json(200, R"({"notificationID":"n"})"));
  }
  server.Respond("HEAD", "/p/echo", support::Reply{.status = 200});
  const std::vector<Request> requests = RequestsOfEachKind(server.BaseURL());
  const RetryableClient reused(Options{.retry_max = 0});

  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& request = requests[i];
    SCOPED_TRACE(request.method + (request.stream ? " streamed" : "") + " #" + std::to_string(i));
    const platform::Result<Response> fresh_answer =
        RetryableClient(Options{.retry_max = 0}).Do(request);
    const platform::Result<Response> reused_answer = reused.Do(request);
    ASSERT_TRUE(fresh_answer && reused_answer);
    EXPECT_EQ(reused_answer->status, fresh_answer->status);
    EXPECT_EQ(reused_answer->body, fresh_answer->body);

    const std::vector<support::RecordedRequest> received = server.Requests();
    ASSERT_EQ(received.size(), (2 * i) + 2);
    const support::RecordedRequest& fresh = received[2 * i];
    const support::RecordedRequest& again = received[(2 * i) + 1];
    EXPECT_EQ(again.method, fresh.method);
    EXPECT_EQ(again.method, request.method);
    EXPECT_EQ(again.path, fresh.path);
    EXPECT_EQ(again.headers, fresh.headers);
    EXPECT_EQ(again.body, fresh.body);
  }
  // The reused client sent everything over one kept connection: one handle did it all.
  const std::vector<support::RecordedRequest> received = server.Requests();
  for (std::size_t i = 3; i < received.size(); i += 2) {
    EXPECT_EQ(received[i].remote_port, received[1].remote_port);
  }
}

// The proxy that the environment names carries every request but those to loopback hosts, on
// one handle that serves both in turn. (A name under "localhost" is not taken for loopback by
// the transport; libcurl itself would reach it on 127.0.0.1, so nothing can leave the machine.)
TEST(RetryableClientTest, ReachesLoopbackDirectlyAndOtherHostsThroughTheEnvironmentsProxy) {
  const support::StandInServer proxy;
  support::StandInServer server;
  server.Respond("GET", "/p/direct", support::Reply::Json(200, "{}"));
  const support::ScopedEnvironment http_proxy("http_proxy", proxy.BaseURL());
  const RetryableClient client(Options{.retry_max = 0});
  const std::string elsewhere = "http://proxied.localhost:1/p/elsewhere";

  for (const std::string& url : {elsewhere, server.BaseURL() + "/p/direct", elsewhere}) {
    const platform::Result<Response> answer =
        client.Do(NewRequest(platform::Context::Background(), "GET", url).value());
    ASSERT_TRUE(answer) << answer.error().Text();
  }

  const std::vector<support::RecordedRequest> proxied = proxy.Requests();
  ASSERT_EQ(proxied.size(), 2U);
  for (const support::RecordedRequest& request : proxied) {
    EXPECT_EQ(request.path, elsewhere);
  }
  EXPECT_EQ(server.Requests().size(), 1U);
}

}  // namespace
}  // namespace korva::platform::http
