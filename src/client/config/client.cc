/*
 * Turns the client settings into one structured log value, keyed in lower camel case.
 */
#include "client/config/client.h"

namespace korva::client::config {

platform::log::Value Client::LogValue() const {
  namespace log = platform::log;
  // Passwords go through `log::Any` as `Secret` values, which keeps their masked form; a new
  // password member must be added the same way, not with `log::String`.
  return log::Value::Group({
      log::String("scheme", Scheme),
      log::String("host", Host),
      log::Int("port", Port),
      log::Bool("secureSkip", SecureSkip),
      log::String("basicAuthUser", BasicAuthUser),
      log::Any("basicAuthPasswd", BasicAuthPasswd),
      log::String("accountAuthUser", AccountAuthUser),
      log::Any("accountAuthPasswd", AccountAuthPasswd),
      log::String("ldapAuthUser", LDAPAuthUser),
      log::Any("ldapAuthPasswd", LDAPAuthPasswd),
      log::Span("retryWaitMin", RetryWaitMin),
      log::Span("retryWaitMax", RetryWaitMax),
      log::Int("retryMax", RetryMax),
      log::Bool("useJsonFormat", UseJsonFormat),
  });
}

}  // namespace korva::client::config
