// The records of the login exchange between a client and the identity-management server: the
// account and directory logins, the token refresh, and their answers.
//
// Every key is written, empty texts included, unless marked as left out when empty; the marks
// "required" of the server's declarations are not enforced here, and the client sends what it
// holds. The client reads only the two tokens of a login answer, but reading one reads all of
// it.
//
// Plain records; any thread.
#pragma once

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/core/setting/profile/ldap_ppolicy_setting.h"

namespace korva::server::api::auth {

struct LoginAccountRequest {
  std::string UserName;  // required
  std::string Password;  // required

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("userName", &LoginAccountRequest::UserName),
                      json::Member("password", &LoginAccountRequest::Password)};
  }
};

struct LoginLDAPRequest {
  std::string UserName;  // required
  std::string Password;  // required

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("userName", &LoginLDAPRequest::UserName),
                      json::Member("password", &LoginLDAPRequest::Password)};
  }
};

struct RefreshTokenRequest {
  std::string UserName;      // required
  std::string RefreshToken;  // required

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("userName", &RefreshTokenRequest::UserName),
                      json::Member("refreshToken", &RefreshTokenRequest::RefreshToken)};
  }
};

struct LoginResponse {
  std::string AccessToken;
  std::string RefreshToken;
  std::string RoleName;
  std::string RoleInherit;
  std::string DN;
  std::string TemporaryID;
  // Reading it parses its target query; a query that does not parse refuses the whole reply.
  core::setting::profile::LDAPPPolicySetting PPolicy;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("accessToken", &LoginResponse::AccessToken),
                      json::Member("refreshToken", &LoginResponse::RefreshToken),
                      json::Member("roleName", &LoginResponse::RoleName),
                      json::Member("roleInherit", &LoginResponse::RoleInherit),
                      json::Member("dn", &LoginResponse::DN, json::kOmitEmpty),
                      json::Member("temporaryID", &LoginResponse::TemporaryID, json::kOmitEmpty),
                      json::Member("ppolicy", &LoginResponse::PPolicy)};
  }
};

struct AccessTokenResponse {
  std::string AccessToken;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("accessToken", &AccessTokenResponse::AccessToken)};
  }
};

}  // namespace korva::server::api::auth
