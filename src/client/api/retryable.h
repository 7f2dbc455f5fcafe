// The transport of the REST client, configured from the client settings: attempts, retry
// waits and the certificate check from the settings, a connect bound of 30 s, a TLS
// handshake bound of 10 s, an attempt that receives nothing for 60 s failed as a time-out (and
// retried), the give-up handler `errorMessageHandler`, and a logger of the transport's own.
//
// The transport's logger (`getLeveledLogger`) writes on standard error, JSON lines when the
// settings say so and text lines otherwise, with source positions, at a level fixed at Info:
// its Debug lines never show, also under the programs' verbose switch, and since it is not the
// process default logger none of its lines is posted as failure history.
//
// Any thread.
#pragma once

#include <memory>

#include "client/config/client.h"
#include "platform/error.h"
#include "platform/http/request.h"
#include "platform/http/retryable_client.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"

namespace korva::client::api {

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
