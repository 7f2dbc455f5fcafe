#include "client/api/auth_provider.h"

#include <utility>

#include <fmt/format.h>

#include "client/api/client_error.h"
#include "client/api/history_posting.h"
#include "platform/base64.h"
#include "platform/log/logger.h"

namespace korva::client::api {
namespace {

namespace log = platform::log;
using platform::Error;

Error DoesNotSupportRefresh(std::string_view kind) {
  return Error::New(fmt::format("{} does not support refresh", kind));
}

// The provider's own exchanges: never cut short, and their Error lines are not posted (a post
// may be what asked for the token).
platform::Context ExchangeContext(const platform::Context& context) {
  return WithoutHistoryPosts(context.WithoutCancel());
}

}  // namespace

BasicAuthProvider::BasicAuthProvider(const config::Client& cfg)
    : authorization_("Basic " + platform::EncodeBase64(cfg.BasicAuthUser + ":" +
                                                       cfg.BasicAuthPasswd.String())) {}

platform::Result<std::string> BasicAuthProvider::GetAuthorization(
    const platform::Context& /*context*/) {
  return authorization_.String();
}

Error BasicAuthProvider::Refresh(const platform::Context& /*context*/) {
  return DoesNotSupportRefresh(kBasicAuth);
}

Error BasicAuthProvider::VerifyAuthenticated(const platform::Context& /*context*/) { return {}; }

std::shared_ptr<NullAuthProvider> NullAuthProvider::Shared() {
  static const std::shared_ptr<NullAuthProvider> kShared = std::make_shared<NullAuthProvider>();
  return kShared;
}

platform::Result<std::string> NullAuthProvider::GetAuthorization(
    const platform::Context& /*context*/) {
  return std::string();
}

Error NullAuthProvider::Refresh(const platform::Context& /*context*/) {
  return DoesNotSupportRefresh(kNullAuth);
}

Error NullAuthProvider::VerifyAuthenticated(const platform::Context& /*context*/) { return {}; }

LoginAuthProvider::LoginAuthProvider(Client client, config::Client cfg, std::string typ)
    : client_(std::move(client)), cfg_(std::move(cfg)), typ_(std::move(typ)) {}

platform::Result<std::string> LoginAuthProvider::GetAuthorization(
    const platform::Context& context) {
  {
    const std::lock_guard lock(mu_);
    if (!bearer_.empty()) {
      return bearer_;
    }
  }
  const platform::Context exchange = ExchangeContext(context);
  platform::Result<server::api::auth::LoginResponse> reply =
      typ_ == kAccountAuth
          ? client_.LoginByAccount(exchange, cfg_.AccountAuthUser, cfg_.AccountAuthPasswd.String())
          : client_.LoginByLDAP(exchange, cfg_.LDAPAuthUser, cfg_.LDAPAuthPasswd.String());
  if (!reply) {
    return platform::Fail(Error::Wrap("failed to login", reply.error()));
  }
  // The tokens stay in this process's memory: nothing is exported where child processes would
  // inherit them.
  const std::lock_guard lock(mu_);
  bearer_ = "Bearer " + reply->AccessToken;
  refreshToken_ = reply->RefreshToken;
  log::Log(context, log::Level::kDebug, "reset bearer and refresh token");
  return bearer_;
}

Error LoginAuthProvider::Refresh(const platform::Context& context) {
  const std::lock_guard lock(mu_);
  const platform::Context exchange = ExchangeContext(context);
  platform::Result<std::string> token =
      typ_ == kAccountAuth ? client_.RefreshByAccount(exchange, cfg_.AccountAuthUser, refreshToken_)
                           : client_.RefreshByLDAP(exchange, cfg_.LDAPAuthUser, refreshToken_);
  if (token) {
    bearer_ = "Bearer " + *token;
    log::Log(context, log::Level::kDebug, "reset bearer only by refresh token");
    return {};
  }
  if (const ClientError* refused = token.error().As<ClientError>();
      refused != nullptr && refused->StatusCode == 401) {
    bearer_.clear();
    refreshToken_.clear();
    log::Log(context, log::Level::kDebug, "cleared bearer and refresh token");
    return {};
  }
  return Error::Wrap("failed to get token by refresh", token.error());
}

Error LoginAuthProvider::VerifyAuthenticated(const platform::Context& context) {
  if (platform::Result<std::string> value = GetAuthorization(context); !value) {
    return value.error();
  }
  return Refresh(context);
}

std::shared_ptr<LoginAuthProvider> NewLoginAuthProvider(const config::Client& cfg,
                                                        std::string_view typ) {
  Client inner = NewClient(NullAuthProvider::Shared(), cfg);
  return std::make_shared<LoginAuthProvider>(std::move(inner), cfg, std::string(typ));
}

std::shared_ptr<AuthProvider> GetAuthProvider(const config::Client& cfg) {
  if (!cfg.BasicAuthPasswd.String().empty()) {
    return std::make_shared<BasicAuthProvider>(cfg);
  }
  if (!cfg.AccountAuthPasswd.String().empty()) {
    return NewLoginAuthProvider(cfg, kAccountAuth);
  }
  if (!cfg.LDAPAuthPasswd.String().empty()) {
    return NewLoginAuthProvider(cfg, kLDAPAuth);
  }
  return NullAuthProvider::Shared();
}

}  // namespace korva::client::api
