/*
 * Pins down when a request is tried again and how long to wait before that. The tests pass in
 * hand-made responses and a fixed present time, so no network or real clock takes part. Backoff()
 * turns a retry number and an optional answer into a wait, ParseRetryAfter() reads the header
 * value, and CheckRetry() gives a verdict with a cause.
 */
#include "platform/http/retry_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/context.h"

namespace korva::platform::http {
namespace {

using platform::kSecond;

Response Answer(int status, std::string status_text, std::vector<Headers::Field> fields = {}) {
  Response answer{.status = status, .status_text = std::move(status_text)};
  for (auto& [name, value] : fields) answer.headers.Add(name, value);
  return answer;
}

TEST(BackoffTest, DoublesFromTheLeastWaitUpToTheGreatest) {
  const platform::Time now = platform::Time::FromUnix(1'700'000'000);
  std::vector<platform::Duration> waits;
  // Retries count from 1 and the wait is the least wait times 2^(retry-1): retry 5 gives 16
  // seconds, and retry 6 would give 32 but is held at 30.
  for (int retry = 1; retry <= 7; ++retry) {
    waits.push_back(Backoff(kSecond, kSecond * 30, retry, nullptr, now));
  }
  EXPECT_EQ(waits, (std::vector<platform::Duration>{kSecond, kSecond * 2, kSecond * 4, kSecond * 8,
                                                    kSecond * 16, kSecond * 30, kSecond * 30}));
  // Doubling 199 times goes far beyond a 64-bit count, so the limit has to hold without the
  // product overflowing.
  EXPECT_EQ(Backoff(kSecond, kSecond * 30, 200, nullptr, now), kSecond * 30);
  // The greatest wait wins even when the least wait is above it.
  EXPECT_EQ(Backoff(kSecond * 60, kSecond * 30, 1, nullptr, now), kSecond * 30);
}

TEST(BackoffTest, RetryAfterReplacesTheWaitOnlyOn429And503UpToTheGreatestWait) {
  const platform::Time now = platform::Time::FromUnix(1'700'000'000);
  const Response unavailable = Answer(503, "503 Service Unavailable", {{"Retry-After", "20"}});
  const Response for_an_hour = Answer(503, "503 Service Unavailable", {{"Retry-After", "3600"}});
  // A lower-case name and padding around the value make no difference. Zero is a real answer and
  // means at once, in place of the 4 seconds a third retry would otherwise wait.
  const Response busy = Answer(429, "429 Too Many Requests", {{"retry-after", " 0 "}});
  const Response failed = Answer(500, "500 Internal Server Error", {{"Retry-After", "120"}});
  EXPECT_EQ(Backoff(kSecond, kSecond * 30, 1, &unavailable, now), kSecond * 20);
  EXPECT_EQ(Backoff(kSecond, kSecond * 30, 1, &for_an_hour, now), kSecond * 30);
  EXPECT_EQ(Backoff(kSecond, kSecond * 30, 3, &busy, now), platform::Duration());
  EXPECT_EQ(Backoff(kSecond, kSecond * 30, 3, &failed, now), kSecond * 4);
}

TEST(RetryAfterTest, ReadsSecondsAndHttpDates) {
  const platform::Time now = platform::Time::FromUnix(1'445'413'200);  // 2015-10-21 07:40:00 UTC
  struct Case {
    const char* value;
    std::optional<platform::Duration> wait;
  };
  // The present is 07:40:00, so 07:41:30 is 90 seconds away in each of the three date forms. A
  // past date gives zero, while text that is neither whole seconds nor a date gives nullopt, which
  // keeps "at once" apart from "nothing usable". Twenty nines do not fit in 64 bits and count as
  // unusable too.
  const std::vector<Case> cases = {
      {"7", kSecond * 7},
      {"Wed, 21 Oct 2015 07:41:30 GMT", kSecond * 90},
      {"Wednesday, 21-Oct-15 07:41:30 GMT", kSecond * 90},
      {"Wed Oct 21 07:41:30 2015", kSecond * 90},
      {"Wed, 21 Oct 2015 07:00:00 GMT", platform::Duration()},  // past: at once
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait) << c.value;
  }
}

TEST(CheckRetryTest, RetriesConnectionFailures429And5xxBut501) {
  const platform::Context context = platform::Context::Background();
  struct Case {
    int status;
    bool retry;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {200, false, ""},
      {401, false, ""},
      {404, false, ""},
      {429, true, ""},
      {500, true, "unexpected HTTP status 500 Internal Server Error"},
      {501, false, ""},
      {503, true, "unexpected HTTP status 503 Service Unavailable"},
      {599, true, "unexpected HTTP status 599"},
  };
  for (const Case& c : cases) {
    const Response answer = Answer(c.status, c.status == 500   ? "500 Internal Server Error"
                                             : c.status == 503 ? "503 Service Unavailable"
                                                               : std::to_string(c.status));
    const Verdict verdict = CheckRetry(context, &answer, {});
    EXPECT_EQ(verdict.retry, c.retry) << c.status;
    // 429 is retried with an empty cause while the retried 5xx statuses carry one, so the cause
    // alone does not tell whether to retry.
    EXPECT_EQ(verdict.cause.Text(), c.cause) << c.status;
  }

  const platform::Error refused =
      platform::Error::Make(TransferError{.code = 7, .retryable = true}, "connection refused");
  // With no answer to look at, the verdict comes from the transfer error.
  EXPECT_TRUE(CheckRetry(context, nullptr, refused).retry);
  const platform::Error untrusted = platform::Error::Make(
      TransferError{.code = 60, .retryable = false}, "certificate not trusted");
  const Verdict stop = CheckRetry(context, nullptr, untrusted);
  EXPECT_FALSE(stop.retry);
  // A failure that is not retried comes back as the cause unchanged.
  EXPECT_TRUE(stop.cause == untrusted);
}

TEST(CheckRetryTest, ADoneContextEndsTheRequest) {
  auto [context, cancel] = platform::Context::Background().WithCancel();
  cancel();
  // A 503 is retried under a live context, so the refusal below can only come from the cancelled
  // one.
  const Response answer = Answer(503, "503 Service Unavailable");
  const Verdict verdict = CheckRetry(context, &answer, {});
  EXPECT_FALSE(verdict.retry);
  EXPECT_TRUE(verdict.cause.Is(platform::Canceled()));
}

}  // namespace
}  // namespace korva::platform::http
