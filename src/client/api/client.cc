#include "client/api/client.h"

#include <fmt/format.h>

#include <utility>

#include "client/api/auth_provider.h"
#include "client/api/client_error.h"
#include "client/api/form_stream.h"
#include "client/api/retryable.h"
#include "platform/log/logger.h"
#include "server/lib/text/quote.h"

namespace korva::client::api {
namespace {

namespace log = platform::log;
using platform::Error;

constexpr std::string_view kJSONContentType = "application/json";

// Whether a path keeps `c` as it is: unreserved characters and the delimiters that a path may
// hold; "?" and "#" would start a query or fragment and are escaped like every other byte.
bool KeepsInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Appends `path` to `url`, escaped.
void EscapePath(std::string& url, std::string_view path) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeepsInPath(byte)) {
      url += c;
    } else {
      url += '%';
      url += kHexDigits[byte >> 4U];
      url += kHexDigits[byte & 0xFU];
    }
  }
}

}  // namespace

Client::Client(std::shared_ptr<const platform::http::RetryableClient> raw, config::Client cfg,
               std::shared_ptr<AuthProvider> auth_provider)
    : raw_(std::move(raw)),
      cfg_(std::move(cfg)),
      authProvider_(std::move(auth_provider)),
      base_url_(fmt::format("{}://{}:{}", cfg_.Scheme, cfg_.Host, cfg_.Port)) {
  if (platform::Result<std::string> host = platform::http::ReadHost(base_url_)) {
    base_host_ = *std::move(host);
  }
}

Client NewClient(std::shared_ptr<AuthProvider> auth_provider, const config::Client& cfg) {
  return NewClientWithRetryable(NewRetryableClient(cfg), std::move(auth_provider), cfg);
}

Client NewClientWithRetryable(std::shared_ptr<const platform::http::RetryableClient> raw,
                              std::shared_ptr<AuthProvider> auth_provider,
                              const config::Client& cfg) {
  log::Info("use authProvider", log::String("type", auth_provider->GetType()));
  return Client(std::move(raw), cfg, std::move(auth_provider));
}

std::string Client::GetURL(std::string_view path) const {
  std::string url = base_url_;
  if (!path.empty() && path.front() != '/') {
    url += '/';
  }
  EscapePath(url, path);
  return url;
}

platform::Result<platform::http::Request> Client::NewPathRequest(const platform::Context& context,
                                                                 std::string method,
                                                                 std::string_view path,
                                                                 std::string body) const {
  if (!base_host_) {
    // Fails as the base URL did, naming the whole address.
    return platform::http::NewRequest(context, std::move(method), GetURL(path), std::move(body));
  }
  // Every byte that GetURL adds to the base needs no escape: the URL reads as the base did.
  return platform::http::NewRequestOnHost(context, std::move(method), GetURL(path), *base_host_,
                                          std::move(body));
}

std::string Client::GetAuthType() const { return authProvider_->GetType(); }

platform::Result<std::string> Client::Request(platform::http::Request request) const {
  return Send(std::move(request), Authorization::kFromProvider, kMaxRefreshReplays);
}

platform::Result<std::string> Client::Send(platform::http::Request request,
                                           Authorization authorization, int replays_left) const {
  if (Error error = setHeaders(request, kJSONContentType, authorization)) {
    return platform::Fail(Error::Wrap("failed to set request headers", std::move(error)));
  }
  platform::Result<platform::http::Response> answer = raw_->Do(request);
  if (!answer) {
    return platform::Fail(Error::Wrap("failed to call do", answer.error()));
  }
  if (log::Enabled(request.context, log::Level::kDebug)) {  // spares the copies when it is not
    log::Log(request.context, log::Level::kDebug, "requested", log::String("url", request.url),
             log::String("method", request.method));
  }
  Replay replay;
  if (replays_left > 0) {
    // Replays send the same bytes again, with new headers and a fresh set of attempts.
    replay = [&] { return Send(request, authorization, replays_left - 1); };
  }
  return handleResponse(request.context, std::move(*answer), replay);
}

platform::Result<std::string> Client::RequestMultipartStream(const platform::Context& context,
                                                             std::string_view method,
                                                             std::string_view url,
                                                             const MultipartFormFunc& form) const {
  return SendMultipart(context, method, url, form, kMaxRefreshReplays);
}

platform::Result<std::string> Client::SendMultipart(const platform::Context& context,
                                                    std::string_view method, std::string_view url,
                                                    const MultipartFormFunc& form,
                                                    int replays_left) const {
  platform::Result<platform::http::Request> request =
      platform::http::NewRequest(context, std::string(method), std::string(url));
  if (!request) {
    return platform::Fail(Error::Wrap("failed to create retryable request", request.error()));
  }
  std::string boundary = platform::http::MultipartWriter::RandomBoundary();
  const std::string content_type = "multipart/form-data; boundary=" + boundary;
  request->stream = [context, boundary = std::move(boundary),
                     form]() -> platform::Result<std::unique_ptr<platform::http::BodyStream>> {
    return std::make_unique<FormStream>(context, boundary, form);
  };
  // A large file takes long to send: only an upload that stops moving is given up.
  request->attempt_timeout = platform::Duration();
  if (Error error = setHeaders(*request, content_type, Authorization::kFromProvider)) {
    return platform::Fail(Error::Wrap("failed to set request headers", std::move(error)));
  }
  platform::Result<platform::http::Response> answer = raw_->Do(*request);
  if (!answer) {
    return platform::Fail(Error::Wrap("failed to call do", answer.error()));
  }
  log::Log(context, log::Level::kDebug, "requested", log::String("url", request->url),
           log::String("method", request->method));
  Replay replay;
  if (replays_left > 0) {
    // A new call: a new boundary, and the form written again.
    replay = [&] { return SendMultipart(context, method, url, form, replays_left - 1); };
  }
  return handleResponse(context, std::move(*answer), replay);
}

platform::Result<std::string> Client::RecordPath::Text() const {
  std::string_view refusal;
  if (id.empty()) {
    refusal = "it is empty";
  } else if (id.find('/') != std::string_view::npos) {
    refusal = "it holds \"/\"";
  } else if (id == "." || id == "..") {
    refusal = "it is a dot segment";
  }
  if (!refusal.empty()) {
    return platform::Fail(
        Error::New(fmt::format("the identifier {} cannot name a record in a path: {}",
                               server::lib::text::Quote(id), refusal)));
  }
  return fmt::format("{}{}{}", prefix, id, suffix);
}

platform::Result<std::string> Client::exchange(const platform::Context& context, std::string method,
                                               const RecordPath& path, std::string body,
                                               std::string_view making_failure,
                                               std::optional<std::size_t> answer_limit) const {
  platform::Result<std::string> text = path.Text();
  if (!text) {
    return platform::Fail(Error::Wrap(making_failure, text.error()));
  }
  return exchange(context, std::move(method), *text, std::move(body), making_failure, answer_limit);
}

platform::Result<std::string> Client::exchange(const platform::Context& context, std::string method,
                                               std::string_view path, std::string body,
                                               std::string_view making_failure,
                                               std::optional<std::size_t> answer_limit) const {
  platform::Result<platform::http::Request> request =
      NewPathRequest(context, std::move(method), path, std::move(body));
  if (!request) {
    return platform::Fail(Error::Wrap(making_failure, request.error()));
  }
  request->answer_limit = answer_limit;
  platform::Result<std::string> answer = Request(std::move(*request));
  if (!answer) {
    return platform::Fail(Error::Wrap("failed to request", answer.error()));
  }
  return answer;
}

platform::Error Client::setHeaders(platform::http::Request& request, std::string_view content_type,
                                   Authorization authorization) const {
  if (authorization == Authorization::kFromProvider) {
    platform::Result<std::string> value = authProvider_->GetAuthorization(request.context);
    if (!value) {
      return Error::Wrap("failed to get authorization value", value.error());
    }
    // Sent also when empty: the null provider's requests carry the field with no value.
    request.headers.Set("Authorization", std::move(*value));
  }
  request.headers.Set("Content-Type", std::string(content_type));
  return {};
}

platform::Result<std::string> Client::handleResponse(const platform::Context& context,
                                                     platform::http::Response answer,
                                                     const Replay& replay) const {
  if (answer.body_error) {
    return platform::Fail(Error::Wrap("failed to read response body", answer.body_error));
  }
  if (answer.status < 400) {
    return std::move(answer.body);
  }
  if (answer.status == 401 && replay && authProvider_->CanRefresh()) {
    if (Error error = authProvider_->Refresh(context)) {
      log::Log(context, log::Level::kError, "failed to refresh", log::Err(error));
      return platform::Fail(NewClientError(401, ""));
    }
    return replay();
  }
  return platform::Fail(NewClientErrorFromBody(context, answer.body, answer.status));
}

}  // namespace korva::client::api
