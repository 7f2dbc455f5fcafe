// The login exchange: logins, token refreshes and logouts, sent through the client without an
// authorization value of its own (the provider that owns this client is the null one).
#include "client/api/client.h"
#include "client/api/retryable.h"

#include "platform/json/record.h"

namespace korva::client::api {

namespace auth = server::api::auth;
using platform::Error;

template <typename Reply, typename Body>
platform::Result<Reply> Client::login(const platform::Context& context, std::string_view path,
                                      const Body& body) const {
  platform::Result<platform::http::Request> request = NewJSONRequest(context, "POST", path, body);
  if (!request) {
    return platform::Fail(Error::Wrap("failed to retrieve request", request.error()));
  }
  request->answer_limit = kExchangeAnswerLimit;
  platform::Result<std::string> answer = Request(std::move(*request));
  if (!answer) {
    return platform::Fail(Error::Wrap("failed to request", answer.error()));
  }
  Reply reply;
  if (Error error = platform::json::Unmarshal(*answer, reply)) {
    return platform::Fail(Error::Wrap("failed to unmarshal response body", error));
  }
  return reply;
}

Error Client::logout(const platform::Context& context, std::string_view path,
                     std::string_view token) const {
  platform::Result<platform::http::Request> request = NewPathRequest(context, "POST", path);
  if (!request) {
    return Error::Wrap("failed to retrieve request", request.error());
  }
  // The session's own bearer, not the client's.
  request->headers.Set("Authorization", "Bearer " + std::string(token));
  if (platform::Result<std::string> answer =
          Send(std::move(*request), Authorization::kAsGiven, kMaxRefreshReplays);
      !answer) {
    return Error::Wrap("failed to request", answer.error());
  }
  return {};
}

platform::Result<auth::LoginResponse> Client::LoginByAccount(const platform::Context& context,
                                                             std::string_view user_name,
                                                             std::string_view password) const {
  return login<auth::LoginResponse>(context, "/auth/account/login",
                                    auth::LoginAccountRequest{.UserName = std::string(user_name),
                                                              .Password = std::string(password)});
}

platform::Result<auth::LoginResponse> Client::LoginByLDAP(const platform::Context& context,
                                                          std::string_view user_name,
                                                          std::string_view password) const {
  return login<auth::LoginResponse>(context, "/auth/ldap/login",
                                    auth::LoginLDAPRequest{.UserName = std::string(user_name),
                                                           .Password = std::string(password)});
}

platform::Result<std::string> Client::RefreshByAccount(const platform::Context& context,
                                                       std::string_view user_name,
                                                       std::string_view refresh_token) const {
  platform::Result<auth::AccessTokenResponse> reply = login<auth::AccessTokenResponse>(
      context, "/auth/account/refresh",
      auth::RefreshTokenRequest{.UserName = std::string(user_name),
                                .RefreshToken = std::string(refresh_token)});
  if (!reply) {
    return platform::Fail(reply.error());
  }
  return std::move(reply->AccessToken);
}

platform::Result<std::string> Client::RefreshByLDAP(const platform::Context& context,
                                                    std::string_view user_name,
                                                    std::string_view refresh_token) const {
  platform::Result<auth::AccessTokenResponse> reply = login<auth::AccessTokenResponse>(
      context, "/auth/ldap/refresh",
      auth::RefreshTokenRequest{.UserName = std::string(user_name),
                                .RefreshToken = std::string(refresh_token)});
  if (!reply) {
    return platform::Fail(reply.error());
  }
  return std::move(reply->AccessToken);
}

Error Client::LogoutByAccount(const platform::Context& context, std::string_view token) const {
  return logout(context, "/p/account/logout", token);
}

Error Client::LogoutByLDAP(const platform::Context& context, std::string_view token) const {
  return logout(context, "/p/ldap/logout", token);
}

}  // namespace korva::client::api
