// Client: the server library's directory client. It connects to the first of the
// configuration's LDAP servers that answers, binds, and sends requests with reconnection and
// back-off; the pool (pool.h) hands clients out.
//
//   Client client(config, platform::log::Default(), 20, 80, 3);
//   if (platform::Error error = client.ConnectAndBind(context, config->BindDN,
//                                                     config->BindPasswd)) { ... }
//   platform::Result<std::vector<platform::ldap::Entry>> users = client.GetEntries(
//       context, "ou=people,dc=example,dc=com", platform::ldap::SearchScope::kWholeSubtree,
//       "(objectClass=person)", {"cn", "mail"}, {});
//
// Dials use TLS when the scheme is "ldaps" (the certificate check skipped with `SecureSkip`),
// else plain LDAP. `Connect` makes up to three passes over the hosts and pauses 60 seconds
// after every pass that found none; `requestWithRetry` reconnects after a network failure
// (result code 200) and pauses `GetSleepSec(base, limit, attempt)` seconds after a retryable
// result code. Every pause is a wait on the caller's context, so it goes through the context's
// clock and ends early, with the context's error, when the context is cancelled; a dial or a
// request under way is not cut short. Entries never leave the client with a "userPassword"
// attribute, in any letter case.
//
// `GetConnections` is the entry point of a live check of the configured servers: it dials each
// host once, within a time limit that covers the TLS handshake, and hands the connections to
// the caller. It neither pauses nor retries and leaves the client itself alone.
//
// Every line goes to the logger given when the client is made. One thread at a time: the client
// changes its connection without a lock; threads take clients of their own from the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "platform/ldap/connection.h"
#include "platform/log/logger.h"
#include "platform/weighted_semaphore.h"
#include "server/config/ldap.h"
#include "server/core/entry/type.h"

namespace korva::server::lib::ldap {

// The kinds of request that the client sends.
using Request = std::variant<platform::ldap::SearchRequest, platform::ldap::PasswordModifyRequest,
                             platform::ldap::DeleteRequest, platform::ldap::AddRequest,
                             platform::ldap::ModifyRequest, platform::ldap::ModifyDNRequest,
                             platform::ldap::CompareRequest>;

// What a request gives: nothing for a delete, an add, a modify or a modify-DN; the entries of a
// search; the result of a password modify; the answer of a compare.
using Response = std::variant<std::monostate, std::vector<platform::ldap::Entry>,
                              platform::ldap::PasswordModifyResult, bool>;

// The pause before reconnecting after a pass over the hosts found none.
inline constexpr platform::Duration kConnectPause = platform::kMinute;
inline constexpr int kConnectPasses = 3;

class Client {
 public:
  // A client without a connection. `base` and `limit` bound the pauses between sends, in
  // seconds; `max_attempt` is how many times one request is sent at most.
  Client(std::shared_ptr<const config::LDAP> config,
         std::shared_ptr<const platform::log::Logger> logger, std::int64_t base, std::int64_t limit,
         std::int64_t max_attempt);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // "<scheme>://<host>:<port>" for every host, in the order of `Hosts`; hosts unchanged.
  std::vector<std::string> GetURLs() const;

  // Connects to the first host that answers, in up to three passes. Errors: "could not connect
  // within retry max", or the context's error when it is cancelled during a pause; the client
  // is then without a connection.
  platform::Error Connect(const platform::Context& context);

  // Dials every host once, in order, each dial and its TLS handshake within `timeout` when it
  // is above zero, and gives the connections, which the caller owns. On the first failure the
  // connections already made are closed and the error is "failed to connect: %w".
  platform::Result<std::vector<std::unique_ptr<platform::ldap::Connection>>> GetConnections(
      platform::Duration timeout) const;

  // A simple bind on the current connection; an empty password is refused before anything is
  // sent. Errors: "should connect before binding", "failed to bind by %s: %w".
  platform::Error Bind(const platform::Context& context, std::string_view dn,
                       std::string_view password);

  // `Connect` ("failed to connect: %w"), then `Bind`. A refused bind closes the new
  // connection: the client is left without one, so that no request goes out unbound.
  platform::Error ConnectAndBind(const platform::Context& context, std::string_view dn,
                                 std::string_view password);

  // Closes the connection, if any, and leaves the client without one.
  platform::Error Close();

  // The URL of the current connection's server; empty before `Connect`, after a network
  // failure and after a refused bind of `ConnectAndBind`.
  const std::string& GetConnectedHost() const { return connected_url_; }

  // The entries under `base_dn` in `scope` that match `filter`, with the attributes named (all
  // user attributes when none is), never with "userPassword". Error: "failed to search
  // entries: %w".
  platform::Result<std::vector<platform::ldap::Entry>> GetEntries(
      const platform::Context& context, std::string base_dn, platform::ldap::SearchScope scope,
      std::string filter, std::vector<std::string> attributes,
      std::vector<platform::ldap::Control> controls);

  // Whether the entry exists and matches the search filter of `kind` ("user", "group"; any
  // entry for "ou"). Errors: "unsupported type: %s" (nothing sent), "failed to get entries: %w".
  platform::Result<bool> Exist(const platform::Context& context, std::string_view dn,
                               const core::entry::Type& kind);

  // Whether the entry exists within the search base of `kind` (`IsEntryType`): false without
  // a request outside it, false without error when the directory holds no such object.
  platform::Result<bool> ExistInSearchScope(const platform::Context& context, std::string_view dn,
                                            const core::entry::Type& kind);

  // The steps under the operations above, for the library's own callers.
  //
  // Drops the connection and connects again, binding when the configuration has a bind DN.
  // Errors: "failed to connect and bind: %w", "failed to connect: %w"; either leaves the
  // client without a connection, so that the next request tries again.
  platform::Error reConnect(const platform::Context& context);
  // Sends one request over the current connection; its error comes back unchanged.
  platform::Result<Response> request(const platform::Context& context, const Request& request);
  // `request`, with reconnection and back-off. Errors: "failed to re-connect: %w", the
  // context's error, "failed to request", or the request's own error when it is not retried.
  platform::Result<Response> requestWithRetry(const platform::Context& context,
                                              const Request& request);

 private:
  friend class ClientPool;

  platform::ldap::DialOptions DialOptionsWith(platform::Duration timeout) const;

  std::shared_ptr<const config::LDAP> config_;
  std::unique_ptr<platform::ldap::Connection> conn_;
  std::shared_ptr<const platform::log::Logger> logger_;
  std::string connected_url_;
  std::int64_t base_;
  std::int64_t limit_;
  std::int64_t max_attempt_;
  // The pool unit that a pooled client holds until it is closed through the pool.
  std::optional<platform::SemaphoreLease> pool_unit_;
};

// Removes every attribute whose name equals one of `names` ignoring letter case; the others
// keep their order.
void RemoveExcludeAttributes(platform::ldap::Entry& entry, const std::vector<std::string>& names);

// Whether `dn` ends with the lower-cased user search base ("user"), group search base
// ("group"), or either ("ou"); false for any other kind. Name and base are compared in one
// form: each read as a distinguished name, lower-cased and printed in normal form, so that a
// base with characters outside ASCII matches the normal form of the names under it (a text
// that does not read as a name is compared lower-cased as it is). An empty base matches every
// name.
bool IsEntryType(const config::LDAP& config, const core::entry::Type& kind, std::string_view dn);

}  // namespace korva::server::lib::ldap
