/*
 * Builds errors that carry an LDAP result code both as typed data and in their text, and tests for
 * it by type.
 */
#include "platform/ldap/result_code.h"

#include <string>

#include <fmt/format.h>
#include <ldap.h>

namespace korva::platform::ldap {
namespace {

std::string CodeName(int code) {
  switch (code) {
    case kNetworkError:
      return "Network Error";
    case kEmptyPasswordError:
      return "Empty password not allowed by the client";
    default:
      return ldap_err2string(code);
  }
}

}  // namespace

// Code 49 with detail "x" reads: LDAP Result Code 49 "Invalid credentials": x.
platform::Error MakeLDAPError(int code, std::string_view detail) {
  std::string text = fmt::format("LDAP Result Code {} \"{}\"", code, CodeName(code));
  if (!detail.empty()) {
    text += fmt::format(": {}", detail);
  }
  return platform::Error::Make(LDAPError{.ResultCode = code}, std::move(text));
}

// An error that holds no LDAPError matches no code, not even 0.
bool HasResultCode(const platform::Error& error, int code) {
  const auto* ldap_error = error.As<LDAPError>();
  return ldap_error != nullptr && ldap_error->ResultCode == code;
}

}  // namespace korva::platform::ldap
