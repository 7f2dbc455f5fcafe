#include "server/lib/ldap/client.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/ldap/result_code.h"
#include "platform/log/value.h"
#include "server/lib/backoff/backoff.h"
#include "server/lib/dn/dn.h"
#include "server/lib/ldap/tables.h"
#include "server/lib/text/unicode.h"

namespace korva::server::lib::ldap {
namespace {

namespace pldap = platform::ldap;
using platform::log::Level;

// URL schemes are compared without regard to case, as libldap reads them: "LDAPS" also means
// TLS, so that no bind password goes out in clear to a server meant to be reached over TLS.
bool IsTLSScheme(std::string_view scheme) { return text::EqualFold(scheme, "ldaps"); }

// A request on a client without a connection fails as one on a lost connection does, so that
// `requestWithRetry` reconnects.
platform::Error NotConnected() {
  return pldap::MakeLDAPError(pldap::kNetworkError, "ldap: not connected");
}

// Looks for the table's codes in `error`. `requestWithRetry` tests for the network error first,
// since that one calls for a new connection and not just a pause.
bool IsRetryable(const platform::Error& error) {
  return std::ranges::any_of(RetryableResultCodes(),
                             [&](int code) { return pldap::HasResultCode(error, code); });
}

// For operations that yield no data: success becomes a default `Response`, a failure keeps its
// error.
platform::Result<Response> ToResponse(platform::Error error) {
  if (error) {
    return platform::Fail(std::move(error));
  }
  return Response();
}

// The value is stored under its own type, which is how `GetEntries` later takes the entries out
// again.
template <typename T>
platform::Result<Response> ToResponse(platform::Result<T> result) {
  if (!result) {
    return platform::Fail(std::move(result.error()));
  }
  return Response(std::move(*result));
}

// The form in which a name is compared with a search base: read as a distinguished name, its
// values lower-cased, and printed in normal form (the types are folded by the normal form
// itself), so that "OU=Benutzer München" and the "ou=Benutzer M\c3\bcnchen" of a request
// compare alike, as ASCII names do in any case; a text that does not read is only lower-cased.
std::string ComparableName(std::string_view text) {
  platform::Result<dn::DN> name = dn::Parse(text);
  if (!name) {
    return text::ToLower(text);
  }
  for (dn::RelativeDN& rdn : name->RDNs) {
    for (dn::AttributeTypeAndValue& pair : rdn.Attributes) {
      pair.Value = text::ToLower(pair.Value);
    }
  }
  return dn::NormalForm(*name);
}

// Merges the lambdas into one visitor, so that `std::visit` picks the one for the request's type.
// A request type that no lambda accepts fails to compile.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

}  // namespace

// Dials nothing. A request sent before `Connect` fails as a network error, which makes
// `requestWithRetry` open the connection itself.
Client::Client(std::shared_ptr<const config::LDAP> config,
               std::shared_ptr<const platform::log::Logger> logger, std::int64_t base,
               std::int64_t limit, std::int64_t max_attempt)
    : config_(std::move(config)),
      logger_(std::move(logger)),
      base_(base),
      limit_(limit),
      max_attempt_(max_attempt) {}

Client::~Client() = default;

// One URL per configured host, in configured order, which is also the order in which `Connect`
// prefers them.
std::vector<std::string> Client::GetURLs() const {
  std::vector<std::string> urls;
  urls.reserve(config_->Hosts.size());
  for (const std::string& host : config_->Hosts) {
    urls.push_back(fmt::format("{}://{}:{}", config_->Scheme, host, config_->Port));
  }
  return urls;
}

// A zero or negative `timeout` leaves the default of `DialOptions` in place; `Connect` passes zero
// for that reason.
pldap::DialOptions Client::DialOptionsWith(platform::Duration timeout) const {
  pldap::DialOptions options{.TLS = IsTLSScheme(config_->Scheme),
                             .SkipVerify = config_->SecureSkip};
  if (timeout > platform::Duration()) {
    options.Timeout = timeout;
  }
  return options;
}

// Tries the hosts in order and keeps the first that answers; when none does, it pauses and starts
// over, up to `kConnectPasses` times. `Dial` is not given the context, so a cancellation is
// noticed only at the pause after a whole pass. The connection is not yet bound.
platform::Error Client::Connect(const platform::Context& context) {
  const std::vector<std::string> urls = GetURLs();
  const pldap::DialOptions options = DialOptionsWith(platform::Duration());
  for (int pass = 1; pass <= kConnectPasses; ++pass) {
    for (const std::string& url : urls) {
      platform::Result<std::unique_ptr<pldap::Connection>> dialled =
          pldap::Connection::Dial(url, options);
      if (dialled) {
        // The assignment also drops any connection held before.
        conn_ = std::move(*dialled);
        connected_url_ = url;
        return {};
      }
      logger_->Log(context, Level::kError, "failed to connect",
                   {platform::log::String("url", url), platform::log::Err(dialled.error())});
    }
    logger_->Log(context, Level::kError, "failed to connect hosts",
                 {platform::log::Int("retry attempts", pass)});
    if (platform::Error cancelled = context.Wait(kConnectPause)) {
      logger_->Log(context, Level::kDebug, "canceled to connect", {platform::log::Err(cancelled)});
      return cancelled;
    }
  }
  return platform::Error::New("could not connect within retry max");
}

// All or nothing: one host that cannot be dialled fails the whole call, without a second try. The
// connections come back in host order, unbound and owned by the caller; with no hosts the list is
// empty.
platform::Result<std::vector<std::unique_ptr<pldap::Connection>>> Client::GetConnections(
    platform::Duration timeout) const {
  const pldap::DialOptions options = DialOptionsWith(timeout);
  std::vector<std::unique_ptr<pldap::Connection>> connections;
  for (const std::string& url : GetURLs()) {
    platform::Result<std::unique_ptr<pldap::Connection>> dialled =
        pldap::Connection::Dial(url, options);
    if (!dialled) {
      // Leaving here destroys `connections`, and with it those already dialled.
      return platform::Fail(platform::Error::Wrap("failed to connect", dialled.error()));
    }
    connections.push_back(std::move(*dialled));
  }
  return connections;
}

// Needs an open connection and does not make one. The error text names the account but not the
// password.
platform::Error Client::Bind(const platform::Context& /*context*/, std::string_view dn,
                             std::string_view password) {
  if (!conn_ || conn_->IsClosing()) {
    return platform::Error::New("should connect before binding");
  }
  // Relies on `Wrap` keeping an empty error empty, so that a successful bind is reported as
  // success.
  return platform::Error::Wrap(fmt::format("failed to bind by {}", dn),
                               conn_->SimpleBind(dn, password));
}

platform::Error Client::ConnectAndBind(const platform::Context& context, std::string_view dn,
                                       std::string_view password) {
  if (platform::Error error = Connect(context)) {
    return platform::Error::Wrap("failed to connect", error);
  }
  platform::Error refused = Bind(context, dn, password);
  if (refused) {
    // An unbound connection would send every later request anonymously, and their refusals
    // are no network failure that leads back here: drop it, so that the next request
    // reconnects.
    static_cast<void>(Close());
    connected_url_.clear();
  }
  return refused;
}

// May be called repeatedly: the connection is let go even when closing it fails, so a second call
// finds nothing to close and returns no error.
platform::Error Client::Close() {
  if (!conn_) {
    return {};
  }
  platform::Error error = conn_->Close();
  conn_.reset();
  return error;
}

// Replaces the connection. A failure to close the old one is only logged, because `Close` has
// dropped it anyway and it is often already broken.
platform::Error Client::reConnect(const platform::Context& context) {
  if (platform::Error error = Close()) {
    logger_->Log(context, Level::kWarn, "failed to close before re-connecting",
                 {platform::log::Err(error)});
  }
  logger_->Log(context, Level::kInfo, "try re-connecting to the ldap server", {});
  // The new connection is bound as `BindDN`, whatever name an earlier `Bind` call used; with an
  // empty `BindDN` it stays unbound.
  if (!config_->BindDN.empty()) {
    if (platform::Error error = ConnectAndBind(context, config_->BindDN, config_->BindPasswd)) {
      return platform::Error::Wrap("failed to connect and bind", error);
    }
  } else if (platform::Error error = Connect(context)) {
    return platform::Error::Wrap("failed to connect", error);
  }
  logger_->Log(context, Level::kInfo, "re-connected to the ldap server",
               {platform::log::String("url", connected_url_)});
  return {};
}

// One try, without retry or reconnection. Each branch sends its request and passes the outcome to
// the `ToResponse` overload that fits what the call returns.
platform::Result<Response> Client::request(const platform::Context& /*context*/,
                                           const Request& request) {
  if (!conn_) {
    return platform::Fail(NotConnected());
  }
  pldap::Connection& conn = *conn_;
  return std::visit(
      Overloaded{
          [&](const pldap::SearchRequest& search) {
            // Dropped here, on the one road every search takes, so that no caller can be
            // handed a password attribute.
            platform::Result<std::vector<pldap::Entry>> entries = conn.Search(search);
            // The entries are stripped in place before they move into the response; a failed
            // search passes through unchanged.
            if (entries) {
              for (pldap::Entry& entry : *entries) {
                RemoveExcludeAttributes(entry, UnexposedAttributes());
              }
            }
            return ToResponse(std::move(entries));
          },
          [&](const pldap::PasswordModifyRequest& modify) {
            return ToResponse(conn.PasswordModify(modify));
          },
          [&](const pldap::DeleteRequest& remove) { return ToResponse(conn.Delete(remove)); },
          [&](const pldap::AddRequest& add) { return ToResponse(conn.Add(add)); },
          [&](const pldap::ModifyRequest& modify) { return ToResponse(conn.Modify(modify)); },
          [&](const pldap::ModifyDNRequest& rename) { return ToResponse(conn.ModifyDN(rename)); },
          [&](const pldap::CompareRequest& compare) { return ToResponse(conn.Compare(compare)); },
      },
      request);
}

// Sends until a try succeeds or `max_attempt_` tries are spent. A network error leads to a
// reconnection and an immediate resend, a retryable code to a growing pause, and any other error
// is returned at once with its result code intact.
platform::Result<Response> Client::requestWithRetry(const platform::Context& context,
                                                    const Request& request) {
  std::int64_t attempt = 0;
  while (attempt < max_attempt_) {
    platform::Result<Response> response = this->request(context, request);
    if (response) {
      return response;
    }
    const platform::Error& error = response.error();
    if (pldap::HasResultCode(error, pldap::kNetworkError)) {
      // Cleared so that no server is named while there is no connection; `Connect` sets it again.
      connected_url_.clear();
      if (platform::Error failed = reConnect(context)) {
        return platform::Fail(platform::Error::Wrap("failed to re-connect", failed));
      }
      // A reconnection uses up a try as well: with `max_attempt_` at 3, three network errors in a
      // row end the loop.
      ++attempt;
      continue;
    }
    if (!IsRetryable(error)) {
      return response;
    }
    logger_->Log(context, Level::kError, "failed to request via ldap", {platform::log::Err(error)});
    // Computed from the count before it is raised, so the first pause is `base_` itself: with a
    // base of 2 and a limit of 30 the pauses are 2, 4 and 8 seconds. Network errors raise the
    // count too and so lengthen later pauses.
    const std::int64_t pause = backoff::GetSleepSec(base_, limit_, attempt);
    ++attempt;
    // No pause follows the last try, since nothing would be sent after it.
    if (attempt < max_attempt_) {
      logger_->Log(context, Level::kInfo, "retry ldap request",
                   {platform::log::Int("second", pause)});
      if (platform::Error cancelled = context.Wait(platform::kSecond * pause)) {
        logger_->Log(context, Level::kDebug, "canceled retry", {platform::log::Err(cancelled)});
        return platform::Fail(cancelled);
      }
    }
  }
  // Reached when the tries are spent, or at once when `max_attempt_` is zero or less. This error
  // carries no result code for callers to test.
  return platform::Fail(platform::Error::New("failed to request"));
}

platform::Result<std::vector<pldap::Entry>> Client::GetEntries(
    const platform::Context& context, std::string base_dn, pldap::SearchScope scope,
    std::string filter, std::vector<std::string> attributes, std::vector<pldap::Control> controls) {
  const pldap::SearchRequest search{.BaseDN = std::move(base_dn),
                                    .Scope = scope,
                                    .Filter = std::move(filter),
                                    .Attributes = std::move(attributes),
                                    .Controls = std::move(controls)};
  platform::Result<Response> response = requestWithRetry(context, search);
  if (!response) {
    return platform::Fail(platform::Error::Wrap("failed to search entries", response.error()));
  }
  // `std::get` throws on any other type, but the search branch of `request` stores nothing but
  // entries.
  return std::get<std::vector<pldap::Entry>>(std::move(*response));
}

// Reads just the entry at `dn`, with the filter of its kind, so an entry that is there but does
// not match gives false. A server that answers with an error for a missing entry makes this fail;
// `ExistInSearchScope` turns that case into false.
platform::Result<bool> Client::Exist(const platform::Context& context, std::string_view dn,
                                     const core::entry::Type& kind) {
  std::string filter;
  if (kind == core::entry::Type::User()) {
    filter = config_->UserSearchFilter;
  } else if (kind == core::entry::Type::Group()) {
    filter = config_->GroupSearchFilter;
  } else if (kind == core::entry::Type::OU()) {
    // Matches every entry, so for this kind anything found at `dn` counts.
    filter = "(objectClass=*)";
  } else {
    return platform::Fail(platform::Error::New(fmt::format("unsupported type: {}", kind.String())));
  }
  platform::Result<std::vector<pldap::Entry>> entries =
      GetEntries(context, std::string(dn), pldap::SearchScope::kBaseObject, std::move(filter),
                 ExistenceCheckAttributes(), {});
  if (!entries) {
    return platform::Fail(platform::Error::Wrap("failed to get entries", entries.error()));
  }
  return !entries->empty();
}

platform::Result<bool> Client::ExistInSearchScope(const platform::Context& context,
                                                  std::string_view dn,
                                                  const core::entry::Type& kind) {
  constexpr int kNoSuchObject = 32;
  // A name outside the search bases is answered without asking the server.
  if (!IsEntryType(*config_, kind, dn)) {
    return false;
  }
  platform::Result<bool> exists = Exist(context, dn, kind);
  // The code has to be found through the wraps added by `GetEntries` and `Exist`. Other failures
  // are passed on, so that an unreachable server is not taken for a missing entry.
  if (!exists && pldap::HasResultCode(exists.error(), kNoSuchObject)) {
    return false;
  }
  return exists;
}

// Names match without regard to case, as attribute names do in LDAP; an empty `names` removes
// nothing.
void RemoveExcludeAttributes(pldap::Entry& entry, const std::vector<std::string>& names) {
  std::erase_if(entry.Attributes, [&](const pldap::Attribute& attribute) {
    return std::ranges::any_of(
        names, [&](const std::string& name) { return text::EqualFold(attribute.Name, name); });
  });
}

bool IsEntryType(const config::LDAP& config, const core::entry::Type& kind, std::string_view dn) {
  const std::string name = ComparableName(dn);
  const auto under = [&](std::string_view base) { return name.ends_with(ComparableName(base)); };
  if (kind == core::entry::Type::User()) {
    return under(config.LowerUserSearchBase);
  }
  if (kind == core::entry::Type::Group()) {
    return under(config.LowerGroupSearchBase);
  }
  if (kind == core::entry::Type::OU()) {
    return under(config.LowerUserSearchBase) || under(config.LowerGroupSearchBase);
  }
  return false;
}

}  // namespace korva::server::lib::ldap
