/*
 * Decides whether an attempt is worth repeating and how long to wait before the next one.
 * `CheckRetry` judges the context first, then a transfer without an answer, then the status.
 * `Backoff` prefers the server's Retry-After, read by `ParseRetryAfter`, and otherwise doubles the
 * wait. `most` caps both.
 */
#include "platform/http/retry_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/parse.h"

namespace korva::platform::http {

Verdict CheckRetry(const platform::Context& context, const Response* answer,
                   const platform::Error& failure) {
  // Comes first, as a cancelled context can itself make the transfer fail and would then look like
  // a fault worth retrying.
  if (context.Cancelled()) {
    return {.retry = false, .cause = context.Err()};
  }
  if (answer == nullptr) {
    // A failure that is no `TransferError` is retried, like one marked retryable.
    const auto* kind = failure.As<TransferError>();
    if (kind != nullptr && !kind->retryable) {
      return {.retry = false, .cause = failure};
    }
    return {.retry = true, .cause = {}};
  }
  if (answer->status == 429) {
    return {.retry = true, .cause = {}};
  }
  // 501 is left out: a server that does not support the request will answer the same again.
  if (answer->status == 0 || (answer->status >= 500 && answer->status != 501)) {
    return {.retry = true,
            .cause = platform::Error::New("unexpected HTTP status " + answer->status_text)};
  }
  return {.retry = false, .cause = {}};
}

platform::Duration Backoff(platform::Duration least, platform::Duration most, std::int64_t retry,
                           const Response* answer, platform::Time now) {
  if (answer != nullptr && (answer->status == 429 || answer->status == 503)) {
    if (const std::optional<std::string_view> value = answer->headers.Get("Retry-After")) {
      if (const std::optional<platform::Duration> wait = ParseRetryAfter(*value, now)) {
        // An hour's Retry-After would hold every later change behind this one, and a stop.
        return std::min(*wait, most);
      }
    }
  }
  // With `least` at 1 s, retries 1, 2, 3 and 4 give 1, 2, 4 and 8 s; a `most` of 5 s cuts the last
  // to 5. The clamp keeps the exponent within an int and treats a retry below 1 as the first.
  const double wait = std::ldexp(static_cast<double>(least.Count()),
                                 static_cast<int>(std::clamp<std::int64_t>(retry - 1, 0, 1024)));
  // Written as a negation so that infinity and NaN also end at `most`; what passes fits the
  // integer cast below.
  if (!(wait < static_cast<double>(most.Count()))) {
    return most;
  }
  return platform::Duration::Nanoseconds(static_cast<std::int64_t>(wait));
}

std::optional<platform::Duration> ParseRetryAfter(std::string_view value, platform::Time now) {
  value = TrimBlanks(value);
  if (value.empty()) {
    return std::nullopt;
  }
  if (std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    constexpr std::int64_t kMostSeconds =
        std::numeric_limits<std::int64_t>::max() / platform::kSecond.Count();
    // More seconds than a Duration can hold in nanoseconds count as unreadable, and `Backoff` then
    // falls back on doubling.
    if (error != std::errc() || seconds > kMostSeconds) {
      return std::nullopt;
    }
    return platform::kSecond * seconds;
  }
  // Dates name their weekday or month; a bare sign or number is no date.
  if (std::ranges::none_of(value,
                           [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // `curl_getdate` needs a terminated string, which a view does not promise.
  const std::string text(value);
  const time_t moment = curl_getdate(text.c_str(), nullptr);
  if (moment == -1) {
    return std::nullopt;
  }
  const platform::Duration left = platform::Time::FromUnix(moment).Sub(now);
  // A date already past gives zero, not a negative wait.
  return std::max(left, platform::Duration());
}

}  // namespace korva::platform::http
