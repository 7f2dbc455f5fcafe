// What the three directory sections ("sourceOpenLDAP", "sourceActiveDirectory" and
// "authOpenLDAP") share about the directory servers they name: the members that say where the
// servers are and how to bind, with their JSON keys, their conversion into the connection part
// of the directory client's configuration and their log attributes (the bind password hidden);
// the live check that an enabled section must pass before it is accepted; and the rule of the
// credentials base.
//
// The live check (`canAccessLDAP`) dials every host once, in order, through the directory
// client's `GetConnections`, each dial and its TLS handshake within `kLDAPDialTimeLimit`, and
// then makes one simple bind on every connection when a bind DN is set. It neither retries nor
// pauses, keeps nothing, and closes every connection it opened before it returns, whatever the
// outcome. It blocks the calling thread; every call has its own client and connections, so any
// number of threads may run it at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/config/ldap.h"
#include "server/config/secret.h"
#include "server/core/setting/system/string_array.h"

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

// The members of a directory section that say where its servers are and how to bind; each
// section derives from it and declares them among its JSON members with `JsonFieldsOf`.
struct DirectoryServers {
  // Exactly "ldaps" means LDAP over TLS.
  std::string Scheme;
  // Tried in this order, all on `Port`.
  StringArray Hosts;
  std::int64_t Port = 0;
  bool SecureSkip = false;
  // Empty: no bind.
  std::string BindDN;
  config::Secret BindPasswd;
  std::int64_t ClientPoolSize = 0;

  // The JSON members "scheme" to "clientPoolSize" of the section S.
  template <typename S>
  static constexpr auto JsonFieldsOf() {
    namespace json = platform::json;
    return std::tuple{json::Member<S, std::string>("scheme", &S::Scheme),
                      json::Member<S, StringArray>("hosts", &S::Hosts),
                      json::Member<S, std::int64_t>("port", &S::Port),
                      json::Member<S, bool>("secureSkip", &S::SecureSkip),
                      json::Member<S, std::string>("bindDN", &S::BindDN),
                      json::Member<S, config::Secret>("bindPasswd", &S::BindPasswd),
                      json::Member<S, std::int64_t>("clientPoolSize", &S::ClientPoolSize)};
  }

  // The connection part of the configuration: these members, the hosts' texts and the clear
  // bind password, with `enabled`.
  config::LDAPConnection ToConnection(bool enabled) const;
  // The log attributes "scheme" to "clientPoolSize", the bind password as "***".
  std::vector<platform::log::Attr> LogAttrs() const;
};

}  // namespace korva::server::core::setting::system
