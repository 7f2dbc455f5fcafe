/*
 * Turns a failed answer's status and body into one error value. The body is parsed first, but the
 * status reaches the caller whatever comes of that, so an unreadable body costs only the message
 * text.
 */
#include "client/api/client_error.h"

#include <fmt/format.h>

#include "platform/json/record.h"
#include "platform/log/logger.h"

namespace korva::client::api {

namespace json = platform::json;
namespace log = platform::log;

platform::Error NewClientError(int status, std::string message) {
  // Formatting comes first because the next statement moves `message` away. Status 404 with "no
  // such user" gives "got 404 error: no such user".
  std::string text = fmt::format("got {} error: {}", status, message);
  return platform::Error::Make(ClientError{.StatusCode = status, .Message = std::move(message)},
                               std::move(text));
}

platform::Result<std::string> ErrorBodyMessage(std::string_view body) {
  platform::Result<json::Document> document = json::Parse(body);
  if (!document) {
    return platform::Fail(document.error());
  }
  // A null body counts as a body without a message, so it succeeds and nothing is logged.
  if (document->is_null()) {
    return std::string();
  }
  if (!document->is_object()) {
    return platform::Fail(platform::Error::New(
        fmt::format("json: cannot unmarshal {} into an error body", json::KindName(*document))));
  }
  const auto found = document->find("message");
  // The end test must precede the type test, as there is no value to look at when the member is
  // missing. A body such as {"message": 5} succeeds with the empty text.
  return found != document->end() && found->is_string() ? found->get<std::string>() : std::string();
}

platform::Error NewClientErrorFromBody(const platform::Context& context, std::string_view body,
                                       int status) {
  platform::Result<std::string> message = ErrorBodyMessage(body);
  if (!message) {
    log::Log(context, log::Level::kError, "failed to unmarshal error body",
             log::Err(message.error()));
    return NewClientError(status, "");
  }
  return NewClientError(status, std::move(*message));
}

}  // namespace korva::client::api
