// RetryableClient: an HTTP client on libcurl that retries failed attempts by the rules of
// retry_policy.h.
//
// `Do` sends one request: up to 1 + `retry_max` attempts, waiting between them through the
// request's context (`Context::Wait`, so that a test clock can stand in and a cancelled context
// ends the wait at once). An answer that is not retried is handed back as it is, whatever its
// status; when the transport stops without success, the give-up handler builds the error from
// the last answer (if any), the cause and the number of attempts.
//
// Connections are pooled: the requests of one client reuse its kept connections (one set per
// thread that sends at the same time), name look-ups and TLS sessions, and all of them are
// dropped when the client gives up on a request. The proxy comes from the process environment
// (http_proxy, https_proxy, no_proxy), except for loopback hosts, which are always reached
// directly. The server certificate is verified against the system's trusted roots unless the
// options skip the check. Only http and https URLs are sent.
//
// No peer is trusted to end an exchange, nor to keep it where it began:
// - Time: the connect phase (name resolution, TCP connect and TLS handshake together) is bounded
//   by `connect_timeout`, and the TLS handshake of a new connection by `tls_handshake_timeout`.
//   An attempt that receives nothing for `stall_timeout` (less than a byte a second all through
//   it: a server or proxy that took the request and went silent) fails as a time-out, and so
//   does one that takes longer than `attempt_timeout` as a whole (a peer that trickles its
//   answer); a request may lift or change the whole-attempt limit (a long upload keeps the
//   stall limit alone). Time-outs, also those after the answer's header, are failures without
//   an answer and are retried.
// - Size: an answer's body is taken up to `answer_limit` bytes, counted after content decoding
//   (so a small compressed body cannot unfold into more), or the request's own bound; the header
//   lines of one attempt, interim answers and followed redirects included, up to 256 KiB. Past
//   either bound the attempt fails at once as a network failure, which is retried.
// - Place: redirects are followed (libcurl's method rules, at most ten) only within the origin
//   of the request's URL (scheme, host and port). A redirect elsewhere, from https to http
//   among them, is refused before anything is sent there: the attempt fails, naming the status
//   and the location, and is not retried.
//
// The client logs through its own logger, if any: one Error line "request failed" for each
// attempt that fails without an answer, and Debug lines of its progress.
//
// Thread-safety: `Do` may be called from any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/http/request.h"
#include "platform/log/logger.h"

namespace korva::platform::http {

class HandlePool;
class SharedCache;

// Builds the error of a request that the transport gives up on: `last_answer` is the answer of
// the last attempt or null, `cause` what went wrong (possibly empty), `attempts` how many were
// made.
using GiveUpHandler =
    std::function<platform::Error(const Request& request, const Response* last_answer,
                                  const platform::Error& cause, int attempts)>;

struct Options {
  // Most retries after the first attempt.
  std::int64_t retry_max = 4;
  platform::Duration retry_wait_min = platform::kSecond;
  platform::Duration retry_wait_max = platform::kSecond * 30;
  bool skip_certificate_check = false;
  platform::Duration connect_timeout = platform::kSecond * 30;
  platform::Duration tls_handshake_timeout = platform::kSecond * 10;
  // Counted in whole seconds, at least one.
  platform::Duration stall_timeout = platform::kMinute;
  // The longest one whole attempt may take, for requests that set no limit of their own; zero
  // for none.
  platform::Duration attempt_timeout;
  // The most bytes of answer body, after decoding, for requests that set no bound of their own.
  std::size_t answer_limit = std::size_t{1} << 20U;
  // None: "<method> <url> giving up after <n> attempt(s)", then ": " and the cause if any.
  GiveUpHandler give_up;
  // None: no log lines.
  std::shared_ptr<const platform::log::Logger> logger;
};

class RetryableClient {
 public:
  explicit RetryableClient(Options options);
  ~RetryableClient();
  RetryableClient(const RetryableClient&) = delete;
  RetryableClient& operator=(const RetryableClient&) = delete;

  // Sends `request` with retries. Fails with the context's error when it is done during a wait,
  // and with the give-up handler's error when the transport stops without success.
  platform::Result<Response> Do(const Request& request) const;

 private:
  platform::Result<Response> Attempt(const Request& request) const;
  std::shared_ptr<SharedCache> Cache() const;
  void DropIdleConnections() const;

  Options options_;
  std::unique_ptr<HandlePool> handles_;  // used by any number of calls at once
  mutable std::mutex cache_mutex_;
  mutable std::shared_ptr<SharedCache> cache_;
};

}  // namespace korva::platform::http
