// ClientError: the kind of error that an answer of status 400 or more becomes: its status and
// the "message" text of the server's error body (empty when the body has none). Its text is
// "got <status> error: <message>". It travels inside the wrapped errors of every operation;
// callers find it with `error.As<ClientError>()` and test its status (404: no such entry; 401
// from a refresh: the tokens are no longer valid).
//
// Plain values and stateless functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/error.h"

namespace korva::client::api {

struct ClientError {
  int StatusCode = 0;
  std::string Message;
};

// The error "got <status> error: <message>" of kind ClientError.
platform::Error NewClientError(int status, std::string message);

// The "message" member of an error body when it is a text, else the empty text; fails when the
// body is not a JSON object (or null).
platform::Result<std::string> ErrorBodyMessage(std::string_view body);

// A ClientError for an answer of `status` with `body`: the body's "message" member when the
// body is a JSON object and the member is a text, else an empty message. A body that is not
// JSON (empty, HTML, plain text) is also logged, under `context`, as the Error line "failed to
// unmarshal error body".
platform::Error NewClientErrorFromBody(const platform::Context& context, std::string_view body,
                                       int status);

}  // namespace korva::client::api
