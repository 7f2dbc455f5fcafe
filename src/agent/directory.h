// Directory: the agent's one connection to the directory service on the local machine, and
// the lookup of an account's distinguished name by its sAMAccountName.
//
// The connection is dialled to "<ADScheme>://localhost:<ADPort>" (TLS exactly for "ldaps",
// with the certificate check unless ADSecureSkip) and bound with ADBindDN and ADBindPass.
// A bind that is refused closes the connection again, so that the next lookup takes the
// network road and reconnects. `Connect` rides out an unreachable directory: after a first
// failure it tries again every 30 seconds (an Error line for each network failure) and gives up
// after 10 minutes; any other failure, a refused bind for one, ends it at once. Its waits go
// through the context's clock.
//
// Every dial, bind and search is bounded by the operation time limit (60 s unless the options
// say otherwise) in all, however slowly the directory's bytes come: a directory gone silent, or
// answering a byte at a time, counts as lost once it runs out, and the connection is replaced.
// Cancelling the context of a lookup or `Connect` interrupts its dial (TLS handshake included),
// bind or search at once, as a network failure.
//
// `GetDN` answers the entry's DN as the directory writes it, errNoEntries or
// errComputerAccount for accounts that are not synchronised, or the failure of a directory
// that could not answer ("failed to search: %w", "failed to connect: %w"), which a replay may
// mend; a lost connection is reconnected once through `Connect` and the search sent again.
// Once a `Connect` has given up, the directory counts as unreachable: a lookup then makes one
// attempt, without waiting, and fails as the given-up `Connect` did when it meets a network
// failure, so that a queue of changes is kept for recovery at the pace of single attempts
// rather than of one 10-minute wait each. Any connection made ends that state.
//
// Threads: the agent thread, the recovery timer thread and the signal thread share one
// Directory. One lock guards the connection: every replacement, search and close runs whole
// under it, and it is never held while `Connect` waits between attempts; since every operation
// is bounded, so is a wait for the lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "config/agent.h"
#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "platform/ldap/connection.h"

namespace korva::agent {

inline constexpr platform::Duration kReconnectInterval = platform::kSecond * 30;
inline constexpr platform::Duration kConnectTimeLimit = platform::kMinute * 10;

struct DirectoryOptions {
  // The bound on the whole of each dial (TLS handshake included), bind and search.
  platform::Duration operation_time_limit = platform::kMinute;
};

class Directory {
 public:
  explicit Directory(DirectoryOptions options = {}) : options_(options) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Closes the connection held, dials and binds a new one. Errors: "failed to connect to the
  // AD: %w", "failed to bind to the AD: %w"; no connection is held after either. A TLS dial that
  // reached the directory and failed while the certificate is checked adds, in parentheses,
  // what the certificate needs (trust, this machine's name) and that AD_SECURE_SKIP=true skips
  // the check. The context's cancellation interrupts the bind.
  platform::Error connectAndBind(const platform::Context& context, const config::Agent& settings);

  // A bound connection, or "cannot connect during 10 minutes", the context's error, or the
  // first failure that is not a network failure.
  platform::Error Connect(const platform::Context& context, const config::Agent& settings);

  platform::Result<std::string> GetDN(const platform::Context& context, std::string_view username,
                                      const config::Agent& settings);

  // Closes the connection held, if any; the next lookup reconnects.
  void Close();

 private:
  platform::Result<std::vector<platform::ldap::Entry>> search(
      const platform::Context& context, const platform::ldap::SearchRequest& request);
  // The reconnect of a lookup: `Connect`, or one attempt while the directory is unreachable.
  platform::Error reconnect(const platform::Context& context, const config::Agent& settings);

  const DirectoryOptions options_;
  std::mutex mutex_;
  std::unique_ptr<platform::ldap::Connection>
      connection_;  // empty before the first dial, after a failed one
  // Set when a `Connect` gives up, cleared by every connection made; apart from the lock, which
  // `Connect` does not hold.
  std::atomic<bool> unreachable_ = false;
};

}  // namespace korva::agent
