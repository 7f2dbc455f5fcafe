// What the three directory sections ("sourceOpenLDAP", "sourceActiveDirectory" and
// "authOpenLDAP") share about the directory servers they name: the live check that an enabled
// section must pass before it is accepted, the connection part of the directory client's
// configuration, the log attributes of the servers with the bind password hidden, and the rule
// of the credentials base.
//
// The live check (`canAccessLDAP`) dials every host once, in order, through the directory
// client's `GetConnections`, each dial and its TLS handshake within `kLDAPDialTimeLimit`, and
// then makes one simple bind on every connection when a bind DN is set. It neither retries nor
// pauses, keeps nothing, and closes every connection it opened before it returns, whatever the
// outcome. It blocks the calling thread; every call has its own client and connections, so any
// number of threads may run it at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/log/value.h"
#include "server/config/ldap.h"

namespace korva::server::core::setting::system {

// How long the live check gives each host to take the connection, TLS handshake included.
inline constexpr platform::Duration kLDAPDialTimeLimit = platform::kSecond * 5;

// Empty when every host of `servers` can be reached within `dial_limit` and, with a bind DN
// set, takes a bind with the bind DN and password on every connection (an empty password is
// refused by the LDAP client itself, without a request). The first host that cannot be reached
// fails the check with "cannot connect to ldap servers, use enabled=false when ldap servers are
// under maintenance: %w", and no bind is made; otherwise every refused bind gives "cannot bind
// to the ldap server, use enabled=false when the ldap server is under maintenance: %w", the
// errors joined in host order.
platform::Error canAccessLDAP(const config::LDAPConnection& servers,
                              platform::Duration dial_limit = kLDAPDialTimeLimit);

// `given` when it is not empty, else "ou=credentials," and `search_base` in lower case.
std::string CredentialsBaseOf(std::string_view given, std::string_view search_base);

// The connection part of the configuration from a section's members of the same names.
template <typename DirectorySection>
config::LDAPConnection ConnectionOf(const DirectorySection& section) {
  return config::LDAPConnection{.Enabled = section.Enabled,
                                .Scheme = section.Scheme,
                                .Hosts = section.Hosts.ToValue(),
                                .Port = section.Port,
                                .SecureSkip = section.SecureSkip,
                                .BindDN = section.BindDN,
                                .BindPasswd = section.BindPasswd.String(),
                                .ClientPoolSize = section.ClientPoolSize};
}

// The log attributes of a section's servers, "scheme" to "clientPoolSize", the bind password
// as "***".
template <typename DirectorySection>
std::vector<platform::log::Attr> ServerLogAttrs(const DirectorySection& section) {
  namespace log = platform::log;
  return {log::String("scheme", section.Scheme),
          log::Any("hosts", section.Hosts),
          log::Int("port", section.Port),
          log::Bool("secureSkip", section.SecureSkip),
          log::String("bindDN", section.BindDN),
          log::Any("bindPasswd", section.BindPasswd),
          log::Int("clientPoolSize", section.ClientPoolSize)};
}

}  // namespace korva::server::core::setting::system
