// The settings sections that have no checks of their own: "auth", "idFederation",
// "loginLockout", "passwordReset", "smtp" and "xoauth2".
//
// Each is read from its JSON object member by member, each member through its own type's
// reader (a duration must be a duration text, a URL a URL, a mail template a mail message), and
// a section whose members do not all read gives one error per failing member (section.h). Keys
// the section does not declare are passed over; a key that is absent leaves its member as it
// was (in a fresh record: the zero value). None has a log form:
// they are never logged whole, and their secrets log as "***" wherever a member is logged.
// Members marked required are only marked: reading does not enforce the mark.
//
// Plain records; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/config/secret.h"
#include "server/core/generic/duration.h"
#include "server/core/setting/system/mail_template.h"
#include "server/core/setting/system/section.h"
#include "server/core/setting/system/url.h"

namespace korva::server::core::setting::system {

// Section "auth": authentication to the server.
struct Auth : Section<Auth> {
  config::Secret BasicAuthPassword;
  config::Secret JWTSecretKey;                 // required
  generic::Duration JWTAccessExpirationTime;   // required
  generic::Duration JWTRefreshExpirationTime;  // required

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("basicAuthPassword", &Auth::BasicAuthPassword),
                      json::Member("jwtSecretKey", &Auth::JWTSecretKey),
                      json::Member("jwtAccessExpirationTime", &Auth::JWTAccessExpirationTime),
                      json::Member("jwtRefreshExpirationTime", &Auth::JWTRefreshExpirationTime)};
  }
};

// Section "idFederation".
struct IDFederation : Section<IDFederation> {
  URL ClientHost;
  std::string UserPrimaryIDTemplate;
  std::string GroupPrimaryIDTemplate;
  bool MembershipRulesEnabled = false;
  bool MembershipBridgeEnabled = false;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{
        json::Member("clientHost", &IDFederation::ClientHost),
        json::Member("userPrimaryIDTemplate", &IDFederation::UserPrimaryIDTemplate),
        json::Member("groupPrimaryIDTemplate", &IDFederation::GroupPrimaryIDTemplate),
        json::Member("membershipRulesEnabled", &IDFederation::MembershipRulesEnabled),
        json::Member("membershipBridgeEnabled", &IDFederation::MembershipBridgeEnabled)};
  }
};

// Section "loginLockout".
struct LoginLockout : Section<LoginLockout> {
  std::int64_t NumberOfFailure = 0;
  generic::Duration FailureCountTime;
  generic::Duration UnlockTime;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("numberOfFailure", &LoginLockout::NumberOfFailure),
                      json::Member("failureCountTime", &LoginLockout::FailureCountTime),
                      json::Member("unlockTime", &LoginLockout::UnlockTime)};
  }
};

// Section "passwordReset".
struct PasswordReset : Section<PasswordReset> {
  generic::Duration TemporaryExpTime;
  generic::Duration ResetExpTime;
  std::string MailSender;            // required
  MailTemplate RequestMailTemplate;  // required
  MailTemplate SuccessMailTemplate;  // required
  std::string LDAPMailAttribute;     // required

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("temporaryExpTime", &PasswordReset::TemporaryExpTime),
                      json::Member("resetExpTime", &PasswordReset::ResetExpTime),
                      json::Member("mailSender", &PasswordReset::MailSender),
                      json::Member("requestMailTemplate", &PasswordReset::RequestMailTemplate),
                      json::Member("successMailTemplate", &PasswordReset::SuccessMailTemplate),
                      json::Member("ldapMailAttribute", &PasswordReset::LDAPMailAttribute)};
  }
};

// Section "smtp": the mail server.
struct SMTP : Section<SMTP> {
  std::string Host;       // required
  std::int64_t Port = 0;  // required
  std::string UserName;
  config::Secret Password;
  std::string AuthMethod;
  bool UseTLS = false;
  bool UseSTARTTLS = false;
  bool SecureSkip = false;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("host", &SMTP::Host),
                      json::Member("port", &SMTP::Port),
                      json::Member("userName", &SMTP::UserName),
                      json::Member("password", &SMTP::Password),
                      json::Member("authMethod", &SMTP::AuthMethod),
                      json::Member("useTLS", &SMTP::UseTLS),
                      json::Member("useSTARTTLS", &SMTP::UseSTARTTLS),
                      json::Member("secureSkip", &SMTP::SecureSkip)};
  }
};

// Section "xoauth2": the OAuth 2.0 client of the mail server's login.
struct XOAUTH2 : Section<XOAUTH2> {
  std::string ClientID;
  config::Secret ClientSecret;
  config::Secret RefreshToken;
  std::string AuthURL;
  std::string TokenURL;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("clientID", &XOAUTH2::ClientID),
                      json::Member("clientSecret", &XOAUTH2::ClientSecret),
                      json::Member("refreshToken", &XOAUTH2::RefreshToken),
                      json::Member("authURL", &XOAUTH2::AuthURL),
                      json::Member("tokenURL", &XOAUTH2::TokenURL)};
  }
};

}  // namespace korva::server::core::setting::system
