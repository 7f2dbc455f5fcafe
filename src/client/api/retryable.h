// The transport of the REST client, configured from the client settings: attempts, retry
// waits and the certificate check from the settings, a connect bound of 30 s, a TLS
// handshake bound of 10 s, the give-up handler `errorMessageHandler`, and a logger of the
// transport's own.
//
// What the transport takes from the server is bounded (retryable_client.h says how):
// - an attempt that receives nothing for 60 s, or that takes longer than `kAttemptTimeout`
//   (120 s) as a whole, fails as a time-out and is retried; streamed uploads lift the whole
//   limit (client.h);
// - an answer's body is taken up to `kAnswerLimit` bytes after decoding, and the exchanges on
//   the road of a password change narrow it to `kExchangeAnswerLimit` (client.h); a longer
//   answer fails the attempt as a network failure and is retried;
// - a redirect that leaves the configured origin (scheme, host and port), from https to http
//   among them, is not followed: the request fails at once, and nothing, neither body nor
//   authorization, reaches the other address.
//
// The transport's logger (`getLeveledLogger`) writes on standard error, JSON lines when the
// settings say so and text lines otherwise, with source positions, at a level fixed at Info:
// its Debug lines never show, also under the programs' verbose switch, and since it is not the
// process default logger none of its lines is posted as failure history.
//
// Any thread.
#pragma once

#include <cstddef>
#include <memory>

#include "client/config/client.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "platform/http/request.h"
#include "platform/http/retryable_client.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"

namespace korva::client::api {

// The longest that one attempt may take as a whole.
inline constexpr platform::Duration kAttemptTimeout = platform::kSecond * 120;
// The most bytes of answer body, after decoding, that an operation takes: room for the
// generated passwords of a CSV upload of a million entries and more.
inline constexpr std::size_t kAnswerLimit = std::size_t{256} << 20U;
// The bound of the exchanges on the road of a password change (the password update, the logins
// and token refreshes, the history post), whose answers are small records: the agent's memory
// stays small whatever a server answers.
inline constexpr std::size_t kExchangeAnswerLimit = std::size_t{1} << 20U;

// The transport for `cfg`; its own log lines go to `log_output`.
std::shared_ptr<const platform::http::RetryableClient> NewRetryableClient(
    const config::Client& cfg,
    std::shared_ptr<platform::log::Output> log_output = platform::log::Output::Stderr());

// The transport's logger: on `output`, JSON or text by `UseJsonFormat`, with source positions,
// at Info whatever the shared level.
std::shared_ptr<const platform::log::Logger> getLeveledLogger(
    const config::Client& cfg,
    std::shared_ptr<platform::log::Output> output = platform::log::Output::Stderr());

// The error of a request that the transport gives up on. With an answer: "<method> <url>
// giving up after <n> attempt(s), got <status>", then ": " and the cause, or, without a cause
// (a 429 after the last attempt), ": " and the "message" of the answer's JSON body. Without an
// answer: "no response, unexpected error: " and the cause.
platform::Error errorMessageHandler(const platform::http::Request& request,
                                    const platform::http::Response* answer,
                                    const platform::Error& cause, int attempts);

}  // namespace korva::client::api
