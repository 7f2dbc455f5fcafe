#include "agent/directory.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/errors.h"
#include "log/event_log.h"
#include "platform/ldap/filter.h"
#include "platform/ldap/result_code.h"
#include "platform/log/value.h"

namespace korva::agent {
namespace {

// The directory is always the local machine's.
constexpr std::string_view kDirectoryHost = "localhost";

// The failure of a `Connect` that gave up, and of every lookup while the directory counts as
// unreachable.
platform::Error GaveUp() {
  return platform::Error::New(fmt::format("cannot connect during {} minutes",
                                          kConnectTimeLimit.Count() / platform::kMinute.Count()));
}

// Runs `operation` on `connection`; the context's cancellation interrupts it meanwhile. The
// callback is gone, a call under way waited out, before the connection can be.
template <typename Operation>
auto Interruptible(const platform::Context& context, const platform::ldap::Connection& connection,
                   Operation operation) {
  const platform::CancelCallback interrupt =
      context.OnCancel([&connection] { connection.Interrupt(); });
  return operation();
}

// The dial's error, and for a TLS handshake that failed with the certificate check on, what
// the certificate needs: the directory is dialled as localhost, so its certificate must name
// this machine as libldap sees it, which a certificate made out to localhost does not.
platform::Error DialError(const platform::Error& dial, const config::Agent& settings) {
  platform::Error error = platform::Error::Wrap("failed to connect to the AD", dial);
  const auto* tls = dial.As<platform::ldap::TLSHandshakeError>();
  if (tls == nullptr || settings.ADSecureSkip) {
    return error;
  }
  return platform::Error::WithCause(
      fmt::format("{} (the TLS handshake failed: the directory's certificate must be trusted "
                  "through TLS_CACERT of ldap.conf or LDAPTLS_CACERT, and name this machine as "
                  "\"{}\"; AD_SECURE_SKIP=true skips the check for this connection, which never "
                  "leaves the machine)",
                  error.Text(), tls->checked_name),
      error);
}

}  // namespace

platform::Error Directory::connectAndBind(const platform::Context& context,
                                          const config::Agent& settings) {
  const std::lock_guard lock(mutex_);
  connection_.reset();
  const std::string url =
      fmt::format("{}://{}:{}", settings.ADScheme, kDirectoryHost, settings.ADPort);
  platform::Result<std::unique_ptr<platform::ldap::Connection>> dialled =
      platform::ldap::Connection::Dial(url,
                                       {.TLS = settings.ADScheme == "ldaps",
                                        .SkipVerify = settings.ADSecureSkip,
                                        .Timeout = options_.operation_time_limit,
                                        .OperationTimeout = options_.operation_time_limit},
                                       context);
  if (!dialled) {
    return DialError(dialled.error(), settings);
  }
  platform::Error refused = Interruptible(context, **dialled, [&] {
    return (*dialled)->SimpleBind(settings.ADBindDN, settings.ADBindPass);
  });
  if (refused) {
    // An unbound connection would answer every search without authority, and no such failure
    // ever leads back here: close it so that the next lookup reconnects.
    return platform::Error::Wrap("failed to bind to the AD", refused);
  }
  connection_ = std::move(*dialled);
  unreachable_ = false;
  return {};
}

platform::Error Directory::Connect(const platform::Context& context,
                                   const config::Agent& settings) {
  if (platform::Error cancelled = context.Err()) {
    return cancelled;
  }
  if (!connectAndBind(context, settings)) {
    return {};
  }
  const platform::Time deadline = context.Now().Add(kConnectTimeLimit);
  // The ticker's next tick. As with any ticker, a tick that falls due while an attempt runs is
  // kept and taken at once when the attempt ends; the further ticks that pass meanwhile are
  // dropped.
  platform::Time next_tick = context.Now().Add(kReconnectInterval);
  for (;;) {
    const platform::Time now = context.Now();
    if (now.Before(next_tick)) {
      const platform::Time wake = next_tick.Before(deadline) ? next_tick : deadline;
      if (platform::Error cancelled = context.Wait(std::max(platform::Duration(), wake.Sub(now)))) {
        return cancelled;
      }
    } else if (platform::Error cancelled = context.Err()) {
      return cancelled;
    }
    const platform::Time taken = context.Now();
    if (!taken.Before(deadline)) {
      unreachable_ = true;
      return GaveUp();
    }
    while (!taken.Before(next_tick)) {
      next_tick = next_tick.Add(kReconnectInterval);
    }
    platform::Error error = connectAndBind(context, settings);
    if (!error) {
      return {};
    }
    if (!platform::ldap::HasResultCode(error, platform::ldap::kNetworkError)) {
      return error;
    }
    if (platform::Error cancelled = context.Err()) {
      return cancelled;  // the cancel ended the attempt: no directory failure to report
    }
    log::Error(context, "failed to connect/bind", platform::log::Err(error));
  }
}

platform::Error Directory::reconnect(const platform::Context& context,
                                     const config::Agent& settings) {
  if (!unreachable_) {
    return Connect(context, settings);
  }
  if (platform::Error cancelled = context.Err()) {
    return cancelled;
  }
  platform::Error error = connectAndBind(context, settings);
  if (error && platform::ldap::HasResultCode(error, platform::ldap::kNetworkError)) {
    // Cancelled meanwhile, it is the cancel that ended the attempt.
    return context.Cancelled() ? context.Err() : GaveUp();
  }
  return error;
}

platform::Result<std::vector<platform::ldap::Entry>> Directory::search(
    const platform::Context& context, const platform::ldap::SearchRequest& request) {
  const std::lock_guard lock(mutex_);
  if (!connection_) {
    return platform::Fail(
        platform::ldap::MakeLDAPError(platform::ldap::kNetworkError, "ldap: no connection"));
  }
  return Interruptible(context, *connection_, [&] { return connection_->Search(request); });
}

platform::Result<std::string> Directory::GetDN(const platform::Context& context,
                                               std::string_view username,
                                               const config::Agent& settings) {
  const platform::ldap::SearchRequest request{
      .BaseDN = settings.ADSearchBase,
      .Scope = platform::ldap::SearchScope::kWholeSubtree,
      .Filter = "(sAMAccountName=" + platform::ldap::EscapeFilter(username) + ")",
      .Attributes = {"dn", "objectClass"}};
  platform::Result<std::vector<platform::ldap::Entry>> entries = search(context, request);
  if (!entries) {
    if (!platform::ldap::HasResultCode(entries.error(), platform::ldap::kNetworkError)) {
      return platform::Fail(platform::Error::Wrap("failed to search", entries.error()));
    }
    if (platform::Error error = reconnect(context, settings)) {
      return platform::Fail(platform::Error::Wrap("failed to connect", error));
    }
    entries = search(context, request);
    if (!entries) {
      return platform::Fail(platform::Error::Wrap("failed to search", entries.error()));
    }
  }
  if (entries->empty()) {
    return platform::Fail(errNoEntries());
  }
  const platform::ldap::Entry& entry = entries->front();
  const auto object_class =
      std::ranges::find(entry.Attributes, "objectClass", &platform::ldap::Attribute::Name);
  if (object_class != entry.Attributes.end() &&
      std::ranges::find(object_class->Values, "computer") != object_class->Values.end()) {
    return platform::Fail(errComputerAccount());
  }
  return entry.DN;
}

void Directory::Close() {
  const std::lock_guard lock(mutex_);
  connection_.reset();
}

}  // namespace korva::agent
