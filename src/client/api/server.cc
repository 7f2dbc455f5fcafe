// The server's status and administrative operations: environment status, login sessions,
// restart and server tasks.
#include <fmt/format.h>

#include "client/api/client.h"

namespace korva::client::api {

namespace task = server::core::task;
namespace value = server::api::value;
using platform::Error;

namespace {

constexpr std::string_view kCreateFailure = "failed to create request";

// For the operations that never read the answer.
Error FailureOf(const platform::Result<std::string>& answer) {
  return answer ? Error() : answer.error();
}

}  // namespace

platform::Result<value::ServerStatus> Client::GetServerEnvStatus(
    const platform::Context& context) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", "/p/server/env/status", {}, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<value::ServerStatus>(*answer);
}

platform::Result<value::ServerStatus> Client::GetServerEnv(const platform::Context& context,
                                                           std::string_view name) const {
  if (name == "status") {
    return GetServerEnvStatus(context);
  }
  if (name == "ldap") {
    return platform::Fail(Error::New("not implemented"));
  }
  return platform::Fail(Error::New(fmt::format("unsupported name: {}", name)));
}

Error Client::DeleteServerLoginSessions(const platform::Context& context) const {
  return FailureOf(exchange(context, "DELETE", "/p/server/login/sessions", {}, kCreateFailure));
}

Error Client::RestartAPIServer(const platform::Context& context) const {
  return FailureOf(exchange(context, "POST", "/p/server/system/restart", {}, kCreateFailure));
}

platform::Result<task::Entity> Client::GetServerTask(const platform::Context& context,
                                                     std::string_view id) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", fmt::format("/p/server/task/{}", id), {}, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<task::Entity>(*answer);
}

Error Client::CreateServerTask(const platform::Context& context, std::string body) const {
  return FailureOf(exchange(context, "POST", "/p/server/task", std::move(body), kCreateFailure));
}

Error Client::CancelServerTask(const platform::Context& context, std::string_view id) const {
  return FailureOf(
      exchange(context, "POST", fmt::format("/p/server/task/{}/cancel", id), {}, kCreateFailure));
}

Error Client::DeleteServerTask(const platform::Context& context, std::string_view id) const {
  return FailureOf(
      exchange(context, "DELETE", fmt::format("/p/server/task/{}", id), {}, kCreateFailure));
}

}  // namespace korva::client::api
