#include "client/api/retryable.h"

#include <fmt/format.h>

#include <string>

#include "client/api/client_error.h"

namespace korva::client::api {

namespace log = platform::log;

std::shared_ptr<const platform::http::RetryableClient> NewRetryableClient(
    const config::Client& cfg, std::shared_ptr<log::Output> log_output) {
  return std::make_shared<const platform::http::RetryableClient>(platform::http::Options{
      .retry_max = cfg.RetryMax,
      .retry_wait_min = cfg.RetryWaitMin,
      .retry_wait_max = cfg.RetryWaitMax,
      .skip_certificate_check = cfg.SecureSkip,
      .connect_timeout = platform::kSecond * 30,
      .tls_handshake_timeout = platform::kSecond * 10,
      .stall_timeout = platform::kMinute,
      .attempt_timeout = kAttemptTimeout,
      .answer_limit = kAnswerLimit,
      .give_up = errorMessageHandler,
      .logger = getLeveledLogger(cfg, std::move(log_output)),
  });
}

std::shared_ptr<const log::Logger> getLeveledLogger(const config::Client& cfg,
                                                    std::shared_ptr<log::Output> output) {
  // The level variable is made anew for each logger and held as const, so a change of the shared
  // level does not reach it.
  const log::HandlerOptions options{
      .add_source = true, .level = std::make_shared<const log::LevelVar>(log::Level::kInfo)};
  return std::make_shared<const log::Logger>(cfg.UseJsonFormat
                                                 ? log::NewJSONHandler(std::move(output), options)
                                                 : log::NewTextHandler(std::move(output), options));
}

platform::Error errorMessageHandler(const platform::http::Request& request,
                                    const platform::http::Response* answer,
                                    const platform::Error& cause, int attempts) {
  // Tested first, because everything below reads `answer`.
  if (answer == nullptr) {
    return platform::Error::Wrap("no response, unexpected error", cause);
  }
  // With `RetryMax` 4, a PUT that uses up all its attempts reads "PUT <url> giving up after 5
  // attempt(s), got <status>".
  const std::string base = fmt::format("{} {} giving up after {} attempt(s), got {}",
                                       request.method, request.url, attempts, answer->status);
  // A known cause wins over the body, which is then not parsed.
  if (cause) {
    return platform::Error::Wrap(base, cause);
  }
  // A body whose reading failed may be cut short, so the read error is reported instead of a
  // misleading parse error.
  if (answer->body_error) {
    return platform::Error::Wrap(base,
                                 platform::Error::Wrap("failed to read body", answer->body_error));
  }
  platform::Result<std::string> message = ErrorBodyMessage(answer->body);
  if (!message) {
    return platform::Error::Wrap(
        base, platform::Error::Wrap("failed to unmarshal body", message.error()));
  }
  return platform::Error::New(fmt::format("{}: {}", base, *message));
}

}  // namespace korva::client::api
