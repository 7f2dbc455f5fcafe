// The retry rules of the transport: which outcomes of an attempt are worth another one, and how
// long to wait before it.
//
// Retried: a failure without an answer (refused or reset connection, time-out, an answer past
// its bound and the like), status 429, and every status of 500 or more except 501. Not retried:
// a done context, and the failures that another attempt cannot mend (too many redirects, a
// redirect that leaves the request's origin, an unsupported scheme, an invalid header field, a
// server certificate that is not trusted). The wait before the n-th
// retry is the least wait times 2^(n-1), at most the greatest wait; on 429 and 503 a
// `Retry-After` header (whole seconds, or an HTTP date) replaces it, also at most the greatest
// wait.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "platform/http/request.h"
#include "platform/time.h"

namespace korva::platform::http {

// The kind of an attempt that failed without an answer: libcurl's result code, and whether
// another attempt may succeed.
struct TransferError {
  int code = 0;
  bool retryable = true;
};

struct Verdict {
  bool retry = false;
  // What the transport reports as the cause if it stops after this attempt; empty when the
  // attempt itself says nothing more (a retried 429, a failure that may pass).
  platform::Error cause;
};

// Judges one attempt: `answer` when one came, else `failure`.
Verdict CheckRetry(const platform::Context& context, const Response* answer,
                   const platform::Error& failure);

// The wait before retry number `retry` (1 for the first retry).
platform::Duration Backoff(platform::Duration least, platform::Duration most, std::int64_t retry,
                           const Response* answer, platform::Time now);

// A `Retry-After` value: whole seconds (0 or more), or an HTTP date, giving the time left until
// it (0 when past). None when the value reads as neither.
std::optional<platform::Duration> ParseRetryAfter(std::string_view value, platform::Time now);

}  // namespace korva::platform::http
