// Client: the settings through which a program reaches the identity-management server's REST
// interface: address, certificate check, credentials, retry waits and the log-line format.
//
// Read once at start from the environment (`platform::env::Read<Client>()`, or as the first
// member of a program's own settings record), then passed by value and never changed. A port
// outside 1 to 65535 is refused. Its log value shows each password as "***".
//
// A plain value; any thread may read a copy.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "platform/duration.h"
#include "platform/env/checks.h"
#include "platform/env/reader.h"
#include "platform/log/value.h"
#include "server/config/secret.h"

namespace korva::client::config {

struct Client {
  std::string Scheme;
  std::string Host;
  std::int64_t Port = 0;
  bool SecureSkip = false;  // true: the server's TLS certificate is not verified
  std::string BasicAuthUser;
  server::config::Secret BasicAuthPasswd;
  std::string AccountAuthUser;
  server::config::Secret AccountAuthPasswd;
  std::string LDAPAuthUser;
  server::config::Secret LDAPAuthPasswd;
  platform::Duration RetryWaitMin;  // least wait before a retry
  platform::Duration RetryWaitMax;  // greatest computed wait before a retry
  std::int64_t RetryMax = 0;        // most retries after the first attempt
  bool UseJsonFormat = false;       // JSON log lines instead of text; no variable sets it

  static auto EnvFields() {
    namespace env = platform::env;
    return std::tuple{
        env::Var("API_SCHEME", &Client::Scheme, env::Default("http")),
        env::Var("API_HOST", &Client::Host, env::Default("localhost")),
        env::Var("API_PORT", &Client::Port, env::Default("18080"), env::Check(env::PortNumber)),
        env::Var("API_SECURE_SKIP", &Client::SecureSkip, env::Default("false")),
        env::Var("API_BASIC_AUTH_USER", &Client::BasicAuthUser),
        env::Var("API_BASIC_AUTH_PASSWORD", &Client::BasicAuthPasswd),
        env::Var("API_ACCOUNT_AUTH_USER", &Client::AccountAuthUser),
        env::Var("API_ACCOUNT_AUTH_PASSWORD", &Client::AccountAuthPasswd),
        env::Var("API_LDAP_AUTH_USER", &Client::LDAPAuthUser),
        env::Var("API_LDAP_AUTH_PASSWORD", &Client::LDAPAuthPasswd),
        env::Var("CLIENT_RETRY_WAIT_MIN", &Client::RetryWaitMin, env::Default("1s")),
        env::Var("CLIENT_RETRY_WAIT_MAX", &Client::RetryWaitMax, env::Default("30s")),
        env::Var("CLIENT_RETRY_MAX", &Client::RetryMax, env::Default("4")),
    };
  }

  // A group of every member in order, each password as "***".
  platform::log::Value LogValue() const;
};

}  // namespace korva::client::config
