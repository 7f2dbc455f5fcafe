// Connection: one LDAP v3 connection of the directory clients (OpenLDAP's libldap underneath):
// dial a URL, simple bind, search, close, and the write requests of the server library's
// client: password modify (RFC 3062), delete, add, modify, modify-DN and compare.
//
// "ldaps" URLs are dialled over TLS when `DialOptions::TLS` is set: the server's certificate
// is checked against the trust that the system's LDAP configuration names (ldap.conf, or
// LDAPTLS_CACERT in the environment), and its name against the URL's host, unless
// `SkipVerify` is set; for the host "localhost" libldap checks this machine's own name instead
// (`CertificateHostName`). A TLS dial that reached the server and then failed, in the handshake
// or the certificate check, carries a TLSHandshakeError besides its LDAPError.
//
// Time limits count the whole operation, however slowly its bytes come: the dial, TLS handshake
// included, ends after `Timeout`, and each later operation (bind, search, each write request)
// after `OperationTimeout`, as a network failure whose text says that the time limit ran out.
// Each connection has one watchdog (platform/socket_deadline.h) that shuts its socket down when
// the operation under way outlasts its limit; an operation that outlasts it fails, even one
// whose answer came just as the limit ran out. Cancelling the context given to `Dial` ends the
// dial at once as a network failure (a TCP connect under way first runs to its end or to its
// time limit).
//
// Every failure is an LDAPError (result_code.h). A connection that meets a network failure
// closes for good, its socket and bind with it: every later call fails with kNetworkError at
// once, and the caller dials (and binds) anew.
//
// Not thread-safe: one caller at a time (the directory lookup holds its lock around each use),
// except `Interrupt`, which another thread may call while the connection is in use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "platform/socket_deadline.h"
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

// The kind of a TLS dial whose TCP connection was made but whose TLS handshake failed, the
// certificate check included (`As<TLSHandshakeError>()` of the dial's error).
struct TLSHandshakeError {
  // The name that the server's certificate had to carry.
  std::string checked_name;
};

// The name that libldap checks a server's certificate against for a URL's `host`: the host
// itself, or for "localhost" (and no host) this machine's own name, completed by the resolver
// (as `hostname --fqdn` prints it), when it has one.
std::string CertificateHostName(std::string_view host);

enum class SearchScope { kBaseObject, kWholeSubtree, kSingleLevel };

// A control sent with a request (RFC 4511, 4.1.11).
struct Control {
  std::string Type;  // the control's object identifier
  bool Criticality = false;
  std::optional<std::string> Value;
};

// Aliases are never dereferenced; no size or time limit is asked; values are returned.
struct SearchRequest {
  std::string BaseDN;
  SearchScope Scope = SearchScope::kWholeSubtree;
  std::string Filter;
  std::vector<std::string> Attributes;
  std::vector<Control> Controls;
};

struct Attribute {
  std::string Name;  // as the server writes it
  std::vector<std::string> Values;
};

struct Entry {
  std::string DN;
  std::vector<Attribute> Attributes;  // in the server's order
};

// The password modify extended operation. An empty member is left out of the request: no
// identity names the bound user, no new password asks the server to make one up.
struct PasswordModifyRequest {
  std::string UserIdentity;
  std::string OldPassword;
  std::string NewPassword;
};

struct PasswordModifyResult {
  // The password that the server made up; empty when the request gave one.
  std::string GeneratedPassword;
};

struct DeleteRequest {
  std::string DN;
};

struct AddRequest {
  std::string DN;
  std::vector<Attribute> Attributes;
};

enum class ModifyOperation { kAdd, kDelete, kReplace, kIncrement };

struct Change {
  ModifyOperation Operation = ModifyOperation::kReplace;
  // Its values are those to add, to delete (none: the whole attribute) or to replace with.
  Attribute Modification;
};

struct ModifyRequest {
  std::string DN;
  std::vector<Change> Changes;
};

struct ModifyDNRequest {
  std::string DN;
  std::string NewRDN;
  bool DeleteOldRDN = false;
  // The new parent; empty keeps the entry where it is.
  std::string NewSuperior;
};

struct CompareRequest {
  std::string DN;
  std::string Attribute;
  std::string Value;
};

class Connection {
 public:
  // A connection to `url`, not yet bound. Cancelling `context` ends the dial (its TLS handshake
  // included) as a network failure; the context serves the dial alone.
  static platform::Result<std::unique_ptr<Connection>> Dial(
      const std::string& url, const DialOptions& options,
      const platform::Context& context = platform::Context::Background());

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Unbinds and closes.
  ~Connection();

  // Simple bind. An empty password is refused here (kEmptyPasswordError) without a request,
  // as the server would take it for an unauthenticated bind.
  platform::Error SimpleBind(std::string_view dn, std::string_view password);

  // The entries found; search references are left out.
  platform::Result<std::vector<Entry>> Search(const SearchRequest& request);

  platform::Result<PasswordModifyResult> PasswordModify(const PasswordModifyRequest& request);
  platform::Error Delete(const DeleteRequest& request);
  platform::Error Add(const AddRequest& request);
  platform::Error Modify(const ModifyRequest& request);
  platform::Error ModifyDN(const ModifyDNRequest& request);
  // Whether the entry holds the value in the attribute.
  platform::Result<bool> Compare(const CompareRequest& request);

  // Whether the connection is closed: after `Close` or a network failure.
  bool IsClosing() const { return !handle_; }
  // Unbinds and closes now; the error of unbinding, or none. Closing a closed connection does
  // nothing.
  platform::Error Close();

  // Shuts the connection's socket down, so that the operation under way (and every later one)
  // fails at once as a network failure. Any thread, while the connection lives.
  void Interrupt() const;

 private:
  struct Unbind {
    void operator()(::ldap* handle) const;
  };
  using Handle = std::unique_ptr<::ldap, Unbind>;
  Connection(Handle handle, platform::UniqueFd socket,
             std::unique_ptr<platform::SocketDeadline> deadline,
             platform::Duration operation_timeout)
      : handle_(std::move(handle)),
        socket_(std::move(socket)),
        deadline_(std::move(deadline)),
        operation_timeout_(operation_timeout) {}

  // Runs one call of libldap on the open handle under the operation time limit: its result
  // code, or LDAP_TIMEOUT when the limit ran out.
  int Run(const std::function<int(::ldap*)>& call);
  // The error of a call that returned `code`; a network failure closes the connection.
  platform::Error Fail(int code);
  // Sends a request that answers with a result code alone: its error, if any.
  platform::Error Call(const std::function<int(::ldap*)>& request);

  Handle handle_;
  // A descriptor of the connection's own socket, kept for `Interrupt` and the watchdog: libldap
  // may close and its number be taken again meanwhile, this one stays ours until the connection
  // goes.
  platform::UniqueFd socket_;
  // Watches socket_; it goes first, before the socket is closed.
  std::unique_ptr<platform::SocketDeadline> deadline_;
  platform::Duration operation_timeout_;
};

}  // namespace korva::platform::ldap
