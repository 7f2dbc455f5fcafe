// AuthProvider: where the `Authorization` value of every request of a Client comes from, and
// how it is renewed when the server answers 401.
//
// Three providers:
//   - BasicAuthProvider ("basic-auth"): "Basic " and the Base64 form of user ":" password;
//     never refreshes; verifying sends nothing.
//   - NullAuthProvider ("null-auth"): the empty value; never refreshes; verifying sends nothing.
//   - LoginAuthProvider ("account-auth" or "ldap-auth"): logs in on first use through a client
//     of its own (without authorization), holds the bearer and refresh tokens in memory only,
//     renews the bearer with the refresh token, and forgets both when the refresh is refused
//     with 401, so that the next request logs in anew.
// `GetAuthProvider` chooses by the passwords of the settings: Basic first, then account, then
// directory, else none.
//
// The provider's own login and refresh exchanges run under a context that is never cancelled
// and under which Error lines are not posted as failure history (history_posting.h).
//
// Thread-safety: every provider may be used from any number of threads at once. A
// LoginAuthProvider guards its tokens with one lock, held only to read and to store them in
// `GetAuthorization` (two threads that find no bearer may both log in; the later store wins)
// and for the whole refresh request in `Refresh` (so a `GetAuthorization` waits for it).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client/api/client.h"
#include "client/config/client.h"
#include "platform/context.h"
#include "platform/error.h"

namespace korva::client::api {

inline constexpr std::string_view kBasicAuth = "basic-auth";
inline constexpr std::string_view kNullAuth = "null-auth";
inline constexpr std::string_view kAccountAuth = "account-auth";
inline constexpr std::string_view kLDAPAuth = "ldap-auth";

class AuthProvider {
 public:
  virtual ~AuthProvider() = default;

  // Whether `Refresh` can renew the credentials.
  virtual bool CanRefresh() const = 0;
  // The whole value of the `Authorization` header.
  virtual platform::Result<std::string> GetAuthorization(const platform::Context& context) = 0;
  // The provider's kind.
  virtual std::string GetType() const = 0;
  // Renews the credentials.
  virtual platform::Error Refresh(const platform::Context& context) = 0;
  // Proves the credentials against the server, where the provider can.
  virtual platform::Error VerifyAuthenticated(const platform::Context& context) = 0;
};

class BasicAuthProvider final : public AuthProvider {
 public:
  explicit BasicAuthProvider(const config::Client& cfg);

  bool CanRefresh() const override { return false; }
  platform::Result<std::string> GetAuthorization(const platform::Context& context) override;
  std::string GetType() const override { return std::string(kBasicAuth); }
  platform::Error Refresh(const platform::Context& context) override;
  platform::Error VerifyAuthenticated(const platform::Context& context) override;

 private:
  // The value of every request's Authorization field, made once from the credentials.
  server::config::Secret authorization_;
};

class NullAuthProvider final : public AuthProvider {
 public:
  // The one shared value.
  static std::shared_ptr<NullAuthProvider> Shared();

  bool CanRefresh() const override { return false; }
  platform::Result<std::string> GetAuthorization(const platform::Context& context) override;
  std::string GetType() const override { return std::string(kNullAuth); }
  platform::Error Refresh(const platform::Context& context) override;
  platform::Error VerifyAuthenticated(const platform::Context& context) override;
};

class LoginAuthProvider final : public AuthProvider {
 public:
  // `typ` is kAccountAuth or kLDAPAuth; `client` carries the login and refresh calls.
  LoginAuthProvider(Client client, config::Client cfg, std::string typ);

  bool CanRefresh() const override { return true; }
  // The held bearer, or a login when none is held ("failed to login: %w" when it fails).
  platform::Result<std::string> GetAuthorization(const platform::Context& context) override;
  std::string GetType() const override { return typ_; }
  // Renews the bearer with the held refresh token; a 401 answer clears both tokens and counts
  // as success; other failures: "failed to get token by refresh: %w".
  platform::Error Refresh(const platform::Context& context) override;
  // `GetAuthorization`, then `Refresh`: two requests when no bearer is held yet.
  platform::Error VerifyAuthenticated(const platform::Context& context) override;

 private:
  Client client_;
  config::Client cfg_;
  std::string typ_;
  std::mutex mu_;
  std::string bearer_;        // guarded by mu_; "Bearer <access token>" or empty
  std::string refreshToken_;  // guarded by mu_
};

// A login provider of kind `typ` with its own client over the null provider.
std::shared_ptr<LoginAuthProvider> NewLoginAuthProvider(const config::Client& cfg,
                                                        std::string_view typ);

// The provider that the settings' passwords choose; user names play no part.
std::shared_ptr<AuthProvider> GetAuthProvider(const config::Client& cfg);

}  // namespace korva::client::api
