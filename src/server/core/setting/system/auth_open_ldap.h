// AuthOpenLDAP: section "authOpenLDAP", the OpenLDAP directory against which the server's users
// log in, with switches for one-time passwords (TOTP) and pass keys.
//
// Read as every section is (section.h); when "enabled" is true it requires "searchBase" and
// then must pass the live check of its servers (directory_servers.h), either failure being the
// one error. After every plain reading that succeeded, the credentials base is derived anew
// (`SetInternals`). Converts into the directory client's configuration with only its
// connection and its bases set (every entry matching the user and group filters), server kind
// "openldap". Logs itself with the bind password as "***".
//
// A plain record; any thread. Reading an enabled section blocks for the live check.
#pragma once

#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/config/ldap.h"
#include "server/core/setting/system/directory_servers.h"
#include "server/core/setting/system/section.h"

namespace korva::server::core::setting::system {

// Its servers' members, "scheme" to "clientPoolSize", come from `DirectoryServers`.
struct AuthOpenLDAP : Section<AuthOpenLDAP>, DirectoryServers {
  bool Enabled = false;
  bool UseTOTP = false;
  bool UsePassKey = false;
  // Required when enabled.
  std::string SearchBase;
  // Empty: the default of `GetCredentialsSearchBase`.
  std::string CredentialsSearchBase;

  // Derived (`SetInternals`).
  std::string LowerCredentialsDN;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    using A = AuthOpenLDAP;
    return std::tuple_cat(
        std::tuple{json::Member("enabled", &A::Enabled), json::Member("useTOTP", &A::UseTOTP),
                   json::Member("usePassKey", &A::UsePassKey)},
        JsonFieldsOf<A>(),
        std::tuple{json::Member("searchBase", &A::SearchBase),
                   json::Member("credentialsSearchBase", &A::CredentialsSearchBase)});
  }

  // The per-member errors; or, when enabled, "require search base", or else the live check's.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null reads as a disabled section.
  static constexpr bool kJsonReadsNull = true;

  // `LowerCredentialsDN` = `GetCredentialsSearchBase` in lower case.
  void SetInternals();
  // "credentialsSearchBase" as given, or "ou=credentials," and "searchBase" in lower case.
  std::string GetCredentialsSearchBase() const;

  config::LDAPConnection ToConnectionConfig() const;
  // The connection part; of the operation part only the bases and the filters
  // "(objectClass=*)"; an empty agent part.
  config::LDAP ToConfig() const;

  bool CanUseTOTP() const { return Enabled && UseTOTP; }
  bool CanUsePassKey() const { return Enabled && UsePassKey; }
  bool IsTOTPDisabled() const { return Enabled && !UseTOTP; }
  bool IsPassKeyDisabled() const { return Enabled && !UsePassKey; }

  // The 13 members, in order.
  platform::log::Value LogValue() const;
};

}  // namespace korva::server::core::setting::system
