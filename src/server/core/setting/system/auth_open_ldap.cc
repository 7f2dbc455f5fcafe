/*
 * Reads the OpenLDAP login section, checks it against the live servers and converts it for the
 * directory client. `ReadJSON` fills the members, validates them if the section is enabled, then
 * derives `LowerCredentialsDN`, which `ToConfig` and `LogValue` use as stored. Code that changes a
 * base by hand must therefore call `SetInternals` before either of them.
 */
#include "server/core/setting/system/auth_open_ldap.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "server/core/setting/system/directory_servers.h"
#include "server/lib/conv/field_errors.h"
#include "server/lib/text/unicode.h"

namespace korva::server::core::setting::system {
namespace {

// Every entry is a user and a group to the login directory's configuration.
constexpr char kEveryEntryFilter[] = "(objectClass=*)";

}  // namespace

platform::Error AuthOpenLDAP::ReadJSON(const platform::json::Document& document) {
  if (std::optional<platform::Error> failed = ReadMembers(document, *this)) {
    return *failed;
  }
  platform::Error error;
  if (Enabled) {
    // The missing base is tested first, so an incomplete section is refused without waiting on the
    // network.
    error = SearchBase.empty() ? lib::conv::NewFieldError("searchBase", "require search base")
                               : canAccessLDAP(ToConnectionConfig());
  }
  // Runs even when the check above failed, so the derived name always belongs to the bases just
  // read.
  SetInternals();
  return platform::Error::Join({std::move(error)});
}

void AuthOpenLDAP::SetInternals() {
  // Lowered here because a given credentials base comes back in its own letter case; only the
  // default is already lower case.
  LowerCredentialsDN = lib::text::ToLower(GetCredentialsSearchBase());
}

std::string AuthOpenLDAP::GetCredentialsSearchBase() const {
  return CredentialsBaseOf(CredentialsSearchBase, SearchBase);
}

config::LDAPConnection AuthOpenLDAP::ToConnectionConfig() const { return ToConnection(Enabled); }

config::LDAP AuthOpenLDAP::ToConfig() const {
  config::LDAP ldap;
  static_cast<config::LDAPConnection&>(ldap) = ToConnectionConfig();
  ldap.SearchBase = SearchBase;
  // Copied as given, so it may be empty while `LowerCredentialsDN` on the next line holds the
  // default: for "DC=X" that is "ou=credentials,dc=x".
  ldap.CredentialsSearchBase = CredentialsSearchBase;
  ldap.LowerCredentialsDN = LowerCredentialsDN;
  ldap.LowerSearchBase = lib::text::ToLower(SearchBase);
  ldap.UserSearchFilter = kEveryEntryFilter;
  ldap.GroupSearchFilter = kEveryEntryFilter;
  ldap.ServerType = config::kOpenLDAPServer;
  return ldap;
}

platform::log::Value AuthOpenLDAP::LogValue() const {
  namespace log = platform::log;
  std::vector<log::Attr> attrs{log::Bool("enabled", Enabled), log::Bool("useTOTP", UseTOTP),
                               log::Bool("usePassKey", UsePassKey)};
  // Placed between the two groups to keep the member order: 3 switches, 7 server members, 3 bases.
  std::ranges::move(LogAttrs(), std::back_inserter(attrs));
  attrs.insert(attrs.end(), {log::String("searchBase", SearchBase),
                             log::String("credentialsSearchBase", CredentialsSearchBase),
                             log::String("lowerCredentialsDN", LowerCredentialsDN)});
  return log::Value::Group(std::move(attrs));
}

}  // namespace korva::server::core::setting::system
