// What the transport does on its own, below the REST client: the TLS handshake and stall bounds.
#include "platform/http/retryable_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/retry_policy.h"
#include "tests/support/fake_clock.h"
#include "tests/support/stand_in_server.h"

namespace korva::platform::http {
namespace {

TEST(RetryableClientTest, BoundsAStalledTlsHandshakeAndRetriesIt) {
  const support::SilentServer silent;
  const RetryableClient client(
      Options{.retry_max = 1, .tls_handshake_timeout = platform::kMillisecond * 200});
  auto clock = std::make_shared<support::FakeClock>();
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.Port()) + "/p/ping";
  const Request request =
      NewRequest(platform::Context::Background().WithClock(clock), "GET", url).value();

  const platform::Result<Response> answer = client.Do(request);

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "GET " + url + " giving up after 2 attempt(s): Get \"" + url +
                                       "\": TLS handshake timeout");
  const TransferError* kind = answer.error().As<TransferError>();
  ASSERT_NE(kind, nullptr);
  EXPECT_TRUE(kind->retryable);
  EXPECT_EQ(clock->Waits().size(), 1U);
}

// A server that takes the request and never answers: each attempt ends after the stall span and
// is retried as a failure without an answer.
TEST(RetryableClientTest, BoundsAnAttemptThatReceivesNothingAndRetriesIt) {
  const support::SilentServer silent;
  const RetryableClient client(Options{.retry_max = 1, .stall_timeout = platform::kSecond});
  auto clock = std::make_shared<support::FakeClock>();
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/p/ping";
  const Request request =
      NewRequest(platform::Context::Background().WithClock(clock), "GET", url).value();

  const platform::Result<Response> answer = client.Do(request);

  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().Text(),
              ::testing::StartsWith("GET " + url + " giving up after 2 attempt(s): Get \"" + url +
                                    "\": Operation too slow"));
  const TransferError* kind = answer.error().As<TransferError>();
  ASSERT_NE(kind, nullptr);
  EXPECT_TRUE(kind->retryable);
  EXPECT_EQ(clock->Waits().size(), 1U);
}

}  // namespace
}  // namespace korva::platform::http
