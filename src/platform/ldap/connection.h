// Connection: one LDAP v3 connection of the directory client (OpenLDAP's libldap underneath):
// dial a URL, simple bind, search, close.
//
// "ldaps" URLs are dialled over TLS when `DialOptions::TLS` is set: the server's certificate
// is checked against the trust that the system's LDAP configuration names (ldap.conf, or
// LDAPTLS_CACERT in the environment), and its name against the URL's host, unless
// `SkipVerify` is set. The dial, TLS handshake included, ends after `Timeout`; each later
// operation (bind, search) whose answer has not come within `OperationTimeout` fails as a
// network failure, so that a directory gone silent never holds its caller for ever.
//
// Every failure is an LDAPError (result_code.h). A connection that meets a network failure
// closes for good, its socket and bind with it: every later call fails with kNetworkError at
// once, and the caller dials (and binds) anew.
//
// Not thread-safe: one caller at a time (the directory lookup holds its lock around each use),
// except `Interrupt`, which another thread may call while the connection is in use.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/unique_fd.h"

// libldap's handle.
struct ldap;

namespace korva::platform::ldap {

struct DialOptions {
  bool TLS = false;
  bool SkipVerify = false;
  platform::Duration Timeout = platform::kMinute;
  platform::Duration OperationTimeout = platform::kMinute;
};

enum class SearchScope { kBaseObject, kWholeSubtree };

// Aliases are never dereferenced; no size or time limit is asked; values are returned.
struct SearchRequest {
  std::string BaseDN;
  SearchScope Scope = SearchScope::kWholeSubtree;
  std::string Filter;
  std::vector<std::string> Attributes;
};

struct Attribute {
  std::string Name;  // as the server writes it
  std::vector<std::string> Values;
};

struct Entry {
  std::string DN;
  std::vector<Attribute> Attributes;  // in the server's order
};

class Connection {
 public:
  // A connection to `url`, not yet bound.
  static platform::Result<std::unique_ptr<Connection>> Dial(const std::string& url,
                                                            const DialOptions& options);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Unbinds and closes.
  ~Connection();

  // Simple bind. An empty password is refused here (kEmptyPasswordError) without a request,
  // as the server would take it for an unauthenticated bind.
  platform::Error SimpleBind(std::string_view dn, std::string_view password);

  // The entries found; search references are left out.
  platform::Result<std::vector<Entry>> Search(const SearchRequest& request);

  // Shuts the connection's socket down, so that the operation under way (and every later one)
  // fails at once as a network failure. Any thread, while the connection lives.
  void Interrupt() const;

 private:
  struct Unbind {
    void operator()(::ldap* handle) const;
  };
  using Handle = std::unique_ptr<::ldap, Unbind>;
  Connection(Handle handle, platform::UniqueFd socket)
      : handle_(std::move(handle)), socket_(std::move(socket)) {}

  // The error of a call that returned `code`; a network failure closes the connection.
  platform::Error Fail(int code);

  Handle handle_;
  // A descriptor of the connection's own socket, kept for `Interrupt`: libldap may close and
  // its number be taken again meanwhile, this one stays ours until the connection goes.
  platform::UniqueFd socket_;
};

}  // namespace korva::platform::ldap
