/*
 * Holds what directory sections share: the live check of their servers, the default credentials
 * base, and the conversion of the server members for the client and for the log. The check takes
 * the same `LDAPConnection` that `ToConnection` produces, so it dials with the settings given to
 * the client. It blocks while connecting and binding.
 */
#include "server/core/setting/system/directory_servers.h"

#include <memory>
#include <utility>

#include "platform/ldap/connection.h"
#include "platform/log/logger.h"
#include "server/lib/ldap/client.h"
#include "server/lib/text/unicode.h"

namespace korva::server::core::setting::system {

platform::Error canAccessLDAP(const config::LDAPConnection& servers,
                              platform::Duration dial_limit) {
  // Only the connection part is filled in; bases and filters keep their defaults, as no search is
  // made.
  auto ldap = std::make_shared<config::LDAP>();
  static_cast<config::LDAPConnection&>(*ldap) = servers;
  // The pool's numbers; the check never sends a request through the client itself.
  const lib::ldap::Client client(std::move(ldap), platform::log::Default(), 20, 80, 3);

  // The connections are ours: they close when this vector goes, on every way out.
  platform::Result<std::vector<std::unique_ptr<platform::ldap::Connection>>> connections =
      client.GetConnections(dial_limit);
  if (!connections) {
    return platform::Error::Wrap(
        "cannot connect to ldap servers, use enabled=false when ldap servers are under "
        "maintenance",
        connections.error());
  }
  // Without a bind name there are no credentials to try, so being able to connect is the whole
  // check.
  if (servers.BindDN.empty()) {
    return {};
  }
  std::vector<platform::Error> refused;
  for (const std::unique_ptr<platform::ldap::Connection>& connection : *connections) {
    // Each connection is tried even after a refusal, so one reading of the settings reports all
    // servers that reject the bind, not just the first.
    refused.push_back(platform::Error::Wrap(
        "cannot bind to the ldap server, use enabled=false when the ldap server is under "
        "maintenance",
        connection->SimpleBind(servers.BindDN, servers.BindPasswd)));
  }
  return platform::Error::Join(std::move(refused));
}

std::string CredentialsBaseOf(std::string_view given, std::string_view search_base) {
  if (!given.empty()) {
    // A given base is returned unchanged, letter case included; only the default is lowered, so
    // callers that compare in lower case must lower the result themselves.
    return std::string(given);
  }
  return "ou=credentials," + lib::text::ToLower(search_base);
}

// The switch is a parameter because it belongs to the section, not to these shared members.
config::LDAPConnection DirectoryServers::ToConnection(bool enabled) const {
  return config::LDAPConnection{.Enabled = enabled,
                                .Scheme = Scheme,
                                .Hosts = Hosts.ToValue(),
                                .Port = Port,
                                .SecureSkip = SecureSkip,
                                .BindDN = BindDN,
                                .BindPasswd = BindPasswd.String(),
                                .ClientPoolSize = ClientPoolSize};
}

std::vector<platform::log::Attr> DirectoryServers::LogAttrs() const {
  namespace log = platform::log;
  // `BindPasswd` is passed as its own type, not through `String()` as in `ToConnection`, so that
  // its masked log form is used and not the password itself.
  return {log::String("scheme", Scheme),
          log::Any("hosts", Hosts),
          log::Int("port", Port),
          log::Bool("secureSkip", SecureSkip),
          log::String("bindDN", BindDN),
          log::Any("bindPasswd", BindPasswd),
          log::Int("clientPoolSize", ClientPoolSize)};
}

}  // namespace korva::server::core::setting::system
