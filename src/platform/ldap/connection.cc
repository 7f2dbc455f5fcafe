#include "platform/ldap/connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <ldap.h>

#include "platform/ldap/result_code.h"

namespace korva::platform::ldap {
namespace {

// What libldap allocates and the caller frees.
struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;
struct MemFree {
  void operator()(char* text) const { ldap_memfree(text); }
};
using LdapText = std::unique_ptr<char, MemFree>;
struct BerFree {
  void operator()(BerElement* ber) const { ber_free(ber, 0); }
};
struct BerArrayFree {
  void operator()(berval* values) const { ber_memfree(values); }
};

// Keeps SIGPIPE from ending the process while libldap writes to a connection that the server
// has closed: libldap writes without MSG_NOSIGNAL. The signal is blocked on this thread (a
// write raises it on the writing thread) and one raised meanwhile is taken before the block
// ends; the failed write then shows as a network failure. A process that ignores SIGPIPE, as
// the programs do, needs none of this, and is spared its four system calls on every operation.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    struct sigaction disposition {};
    if (sigaction(SIGPIPE, nullptr, &disposition) == 0 && disposition.sa_handler == SIG_IGN) {
      return;
    }
    active_ = true;
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (!active_) {
      return;
    }
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  bool active_ = false;
  sigset_t sigpipe_{};
  sigset_t previous_{};
  bool was_pending_ = false;
};

// libldap's own codes for a connection that could not be made, was lost or timed out.
bool IsNetworkFailure(int code) {
  return code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR || code == LDAP_TIMEOUT;
}

std::string Diagnostic(::ldap* handle) {
  char* raw = nullptr;
  if (handle == nullptr || ldap_get_option(handle, LDAP_OPT_DIAGNOSTIC_MESSAGE,
                                           static_cast<void*>(&raw)) != LDAP_OPT_SUCCESS) {
    return {};
  }
  const LdapText text(raw);
  return text ? std::string(text.get()) : std::string();
}

// The client's text for `code`, with the server's diagnostic when it gave one.
platform::Error ErrorOf(::ldap* handle, int code) {
  std::string detail = ldap_err2string(code);
  if (std::string diagnostic = Diagnostic(handle); !diagnostic.empty()) {
    detail += ": " + diagnostic;
  }
  if (IsNetworkFailure(code)) {
    return MakeLDAPError(kNetworkError, detail);
  }
  return MakeLDAPError(code, code == LDAP_SUCCESS ? std::string() : detail);
}

platform::Error ClosedError() { return MakeLDAPError(kNetworkError, "ldap: connection closed"); }

platform::Error SetOption(::ldap* handle, int option, const void* value) {
  if (ldap_set_option(handle, option, value) != LDAP_OPT_SUCCESS) {
    return MakeLDAPError(kNetworkError, "cannot set the connection's options");
  }
  return {};
}

// A handle's TLS context starts from nothing: hand it the trust of the system's LDAP
// configuration, then the certificate check asked for, and make its own context from them.
platform::Error SetUpTLS(::ldap* handle, bool skip_verify) {
  for (const int option : {LDAP_OPT_X_TLS_CACERTFILE, LDAP_OPT_X_TLS_CACERTDIR}) {
    char* raw = nullptr;
    if (ldap_get_option(nullptr, option, static_cast<void*>(&raw)) == LDAP_OPT_SUCCESS &&
        raw != nullptr) {
      const LdapText configured(raw);
      if (platform::Error error = SetOption(handle, option, configured.get())) {
        return error;
      }
    }
  }
  const int require_certificate = skip_verify ? LDAP_OPT_X_TLS_NEVER : LDAP_OPT_X_TLS_DEMAND;
  if (platform::Error error =
          SetOption(handle, LDAP_OPT_X_TLS_REQUIRE_CERT, &require_certificate)) {
    return error;
  }
  const int client_context = 0;
  return SetOption(handle, LDAP_OPT_X_TLS_NEWCTX, &client_context);
}

constexpr int kNeverDeref = LDAP_DEREF_NEVER;

// The host of an LDAP URL; empty when it names none or cannot be read.
std::string UrlHost(const std::string& url) {
  LDAPURLDesc* raw = nullptr;
  if (ldap_url_parse(url.c_str(), &raw) != LDAP_URL_SUCCESS) {
    return {};
  }
  const std::unique_ptr<LDAPURLDesc, decltype(&ldap_free_urldesc)> parsed(raw, &ldap_free_urldesc);
  return parsed->lud_host != nullptr ? parsed->lud_host : "";
}

timeval ToTimeval(platform::Duration span) {
  const std::int64_t micros = span.Count() / 1000;
  return {.tv_sec = micros / 1'000'000, .tv_usec = micros % 1'000'000};
}

// The entry's name and attributes, as the server wrote them. They are read in one pass over the
// message, in place: reading each attribute's values by its name would search the message again
// and copy them twice. A message that does not decode gives an entry without a name or with the
// attributes read so far.
Entry EntryOf(::ldap* handle, LDAPMessage* message) {
  Entry entry;
  BerElement* raw_ber = nullptr;
  berval dn{};
  const int code = ldap_get_dn_ber(handle, message, &raw_ber, &dn);
  const std::unique_ptr<BerElement, BerFree> ber(raw_ber);  // over the message's own bytes
  if (code != LDAP_SUCCESS) {
    return entry;
  }
  entry.DN.assign(dn.bv_val, dn.bv_len);
  for (;;) {
    berval name{};
    berval* raw_values = nullptr;
    if (ldap_get_attribute_ber(handle, message, ber.get(), &name, &raw_values) != LDAP_SUCCESS ||
        name.bv_val == nullptr) {
      break;
    }
    const std::unique_ptr<berval, BerArrayFree> values(raw_values);  // the array alone
    Attribute attribute{.Name = std::string(name.bv_val, name.bv_len)};
    for (const berval* value = values.get(); value != nullptr && value->bv_val != nullptr;
         ++value) {
      attribute.Values.emplace_back(value->bv_val, value->bv_len);
    }
    entry.Attributes.push_back(std::move(attribute));
  }
  return entry;
}

platform::Error TimeLimitError(platform::Duration limit) {
  return MakeLDAPError(kNetworkError, "ldap: the time limit of " + limit.String() + " ran out");
}

// Hands the dial's socket to its deadline. libldap bounds only the TCP connect with its network
// time-out, and with one set it runs the TLS handshake on a non-blocking socket that it polls
// without end. So once the socket is connected (libldap's connect callback, which runs on the
// dialling thread before the handshake), the time-out is taken off the handle, the handshake
// blocks, and the deadline shuts the socket down when the dial's time is up or its context is
// cancelled: the handshake then fails, as a network failure. The socket is taken back from the
// deadline before libldap closes it.
class DialHooks {
 public:
  // Registers the hooks with `handle`, which owns them from then on; null when it refuses them.
  static DialHooks* Register(::ldap* handle, platform::SocketDeadline& deadline) {
    auto hooks = std::unique_ptr<DialHooks>(new DialHooks(deadline));
    if (ldap_set_option(handle, LDAP_OPT_CONNECT_CB, &hooks->callbacks_) != LDAP_OPT_SUCCESS) {
      return nullptr;
    }
    return hooks.release();  // OnClose frees them with the handle
  }
  DialHooks(const DialHooks&) = delete;
  DialHooks& operator=(const DialHooks&) = delete;
  ~DialHooks() = default;

  // At the end of the dial: a later connection of the handle has no deadline.
  void Detach() { deadline_ = nullptr; }
  // Whether the dial made its TCP connection.
  bool Connected() const { return connected_; }

 private:
  explicit DialHooks(platform::SocketDeadline& deadline)
      : callbacks_{.lc_add = &OnConnect, .lc_del = &OnClose, .lc_arg = this},
        deadline_(&deadline) {}

  static int OnConnect(::ldap* handle, Sockbuf* socket, LDAPURLDesc* /*server*/,
                       sockaddr* /*address*/, ldap_conncb* callbacks) {
    auto* hooks = static_cast<DialHooks*>(callbacks->lc_arg);
    hooks->connected_ = true;
    int fd = -1;
    if (hooks->deadline_ == nullptr || ber_sockbuf_ctrl(socket, LBER_SB_OPT_GET_FD, &fd) != 1) {
      return 0;
    }
    timeval none{.tv_sec = -1, .tv_usec = 0};
    ldap_set_option(handle, LDAP_OPT_NETWORK_TIMEOUT, &none);
    hooks->deadline_->Watch(fd);
    return 0;
  }

  static void OnClose(::ldap* /*handle*/, Sockbuf* socket, ldap_conncb* callbacks) {
    auto* hooks = static_cast<DialHooks*>(callbacks->lc_arg);
    if (socket == nullptr) {  // the handle is being freed
      const std::unique_ptr<DialHooks> owned(hooks);
    } else if (hooks->deadline_ != nullptr) {
      hooks->deadline_->Watch(-1);
    }
  }

  ldap_conncb callbacks_;
  platform::SocketDeadline* deadline_;
  bool connected_ = false;  // set and read on the dialling thread
};

// libldap reads each message in pieces (over TLS: each record's header, then its body) and
// waits for the socket again before each message, though a search's entries and its result
// have mostly all come by then. A read-ahead layer under TLS takes in one read whatever has
// come, and tells libldap that it holds more, which then needs neither another read nor another
// wait. Without the layer (it cannot be added) every operation still works, with more calls.
void ReadAhead(::ldap* handle) {
  Sockbuf* socket = nullptr;
  if (ldap_get_option(handle, LDAP_OPT_SOCKBUF, static_cast<void*>(&socket)) == LDAP_OPT_SUCCESS &&
      socket != nullptr) {
    ber_sockbuf_add_io(socket, &ber_sockbuf_io_readahead, LBER_SBIOD_LEVEL_PROVIDER, nullptr);
  }
}

int ScopeOf(SearchScope scope) {
  switch (scope) {
    case SearchScope::kBaseObject:
      return LDAP_SCOPE_BASE;
    case SearchScope::kSingleLevel:
      return LDAP_SCOPE_ONELEVEL;
    case SearchScope::kWholeSubtree:
      break;
  }
  return LDAP_SCOPE_SUBTREE;
}

// A berval over `text`, which must outlive it. libldap takes its values as non-const
// pointers but does not write through them.
berval ValueOf(const std::string& text) {
  return {.bv_len = text.size(), .bv_val = const_cast<char*>(text.data())};
}

// The null-ended array of controls that libldap takes, over the request's own texts.
class ControlList {
 public:
  explicit ControlList(const std::vector<Control>& controls) {
    controls_.reserve(controls.size());
    for (const Control& control : controls) {
      controls_.push_back(
          LDAPControl{.ldctl_oid = const_cast<char*>(control.Type.c_str()),
                      .ldctl_value = control.Value ? ValueOf(*control.Value) : berval{},
                      .ldctl_iscritical = static_cast<char>(control.Criticality ? 1 : 0)});
    }
    for (LDAPControl& control : controls_) {
      pointers_.push_back(&control);
    }
    pointers_.push_back(nullptr);
  }
  ControlList(const ControlList&) = delete;
  ControlList& operator=(const ControlList&) = delete;

  // Null when there are none, as libldap prefers.
  LDAPControl** Get() { return controls_.empty() ? nullptr : pointers_.data(); }

 private:
  std::vector<LDAPControl> controls_;
  std::vector<LDAPControl*> pointers_;
};

// The null-ended array of attribute changes that add and modify take, over the request's own
// texts.
class ModificationList {
 public:
  void Append(int operation, const Attribute& attribute) {
    Slot& slot = slots_.emplace_back();
    for (const std::string& value : attribute.Values) {
      slot.values.push_back(ValueOf(value));
    }
    slot.modification = LDAPMod{.mod_op = operation | LDAP_MOD_BVALUES,
                                .mod_type = const_cast<char*>(attribute.Name.c_str()),
                                .mod_vals = {.modv_bvals = nullptr}};
  }

  // Valid until the next `Append`.
  LDAPMod** Get() {
    pointers_.clear();
    for (Slot& slot : slots_) {
      slot.value_pointers.clear();
      for (berval& value : slot.values) {
        slot.value_pointers.push_back(&value);
      }
      slot.value_pointers.push_back(nullptr);
      slot.modification.mod_bvalues = slot.value_pointers.data();
      pointers_.push_back(&slot.modification);
    }
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  struct Slot {
    LDAPMod modification{};
    std::vector<berval> values;
    std::vector<berval*> value_pointers;
  };
  std::deque<Slot> slots_;
  std::vector<LDAPMod*> pointers_;
};

int ModifyOperationOf(ModifyOperation operation) {
  switch (operation) {
    case ModifyOperation::kAdd:
      return LDAP_MOD_ADD;
    case ModifyOperation::kDelete:
      return LDAP_MOD_DELETE;
    case ModifyOperation::kIncrement:
      return LDAP_MOD_INCREMENT;
    case ModifyOperation::kReplace:
      break;
  }
  return LDAP_MOD_REPLACE;
}

}  // namespace

std::string CertificateHostName(std::string_view host) {
  constexpr std::string_view kLocalhost = "localhost";
  const bool localhost = std::ranges::equal(host, kLocalhost, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  if (!host.empty() && !localhost) {
    return std::string(host);
  }
  // As libldap finds its own name: the host name, and the canonical name that the resolver
  // gives for it.
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) {
    return std::string(kLocalhost);
  }
  std::string checked = name.data();
  const addrinfo hints{.ai_flags = AI_CANONNAME, .ai_family = AF_INET};
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.data(), nullptr, &hints, &found) == 0) {
    if (found->ai_canonname != nullptr) {
      checked = found->ai_canonname;
    }
    ::freeaddrinfo(found);
  }
  return checked;
}

void Connection::Unbind::operator()(::ldap* handle) const {
  const SigpipeBlock no_sigpipe;
  ldap_unbind_ext_s(handle, nullptr, nullptr);
}

platform::Result<std::unique_ptr<Connection>> Connection::Dial(const std::string& url,
                                                               const DialOptions& options,
                                                               const platform::Context& context) {
  ::ldap* raw = nullptr;
  if (const int code = ldap_initialize(&raw, url.c_str()); code != LDAP_SUCCESS) {
    return platform::Fail(
        MakeLDAPError(kNetworkError, std::string(ldap_err2string(code)) + ": " + url));
  }
  Handle handle(raw);
  const int version = LDAP_VERSION3;
  const timeval timeout = ToTimeval(options.Timeout);
  for (const platform::Error& error :
       {SetOption(handle.get(), LDAP_OPT_PROTOCOL_VERSION, &version),
        SetOption(handle.get(), LDAP_OPT_NETWORK_TIMEOUT, &timeout),
        // Referrals would be chased with anonymous binds; the agent looks in one directory.
        SetOption(handle.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF),
        // Searches never dereference aliases.
        SetOption(handle.get(), LDAP_OPT_DEREF, &kNeverDeref),
        // A signal that interrupts a wait is no network failure.
        SetOption(handle.get(), LDAP_OPT_RESTART, LDAP_OPT_ON)}) {
    if (error) {
      return platform::Fail(error);
    }
  }
  if (options.TLS) {
    if (platform::Error error = SetUpTLS(handle.get(), options.SkipVerify)) {
      return platform::Fail(error);
    }
  }
  std::unique_ptr<platform::SocketDeadline> deadline;
  try {
    deadline = std::make_unique<platform::SocketDeadline>();
  } catch (const std::system_error& error) {
    return platform::Fail(MakeLDAPError(
        kNetworkError, std::string("ldap: cannot start the watchdog: ") + error.what()));
  }
  DialHooks* hooks = DialHooks::Register(handle.get(), *deadline);
  if (hooks == nullptr) {
    return platform::Fail(MakeLDAPError(kNetworkError, "cannot set the connection's options"));
  }
  deadline->Arm(options.Timeout);
  int code = LDAP_SUCCESS;
  {
    const platform::CancelCallback cancelled =
        context.OnCancel([&deadline] { deadline->Expire(); });
    const SigpipeBlock no_sigpipe;
    code = ldap_connect(handle.get());
  }
  const bool timed_out = deadline->Disarm();
  deadline->Watch(-1);
  hooks->Detach();
  // A cancel that came during the dial ends it, whether it cut the handshake short or the dial
  // got through first.
  if (context.Cancelled()) {
    return platform::Fail(MakeLDAPError(kNetworkError, "ldap: dial cancelled"));
  }
  if (timed_out) {
    return platform::Fail(TimeLimitError(options.Timeout));
  }
  if (code != LDAP_SUCCESS) {
    platform::Error error = ErrorOf(handle.get(), code);
    // Whatever stopped the dial (refused, unreachable, TLS refused) is a network failure.
    if (!HasResultCode(error, kNetworkError)) {
      error = MakeLDAPError(kNetworkError, error.Text());
    }
    // libldap tells a refused certificate no differently from a lost connection: that the
    // server was reached and the handshake not cut short is what shows it was the TLS.
    if (options.TLS && hooks->Connected()) {
      error = platform::Error::Make(
          TLSHandshakeError{.checked_name = CertificateHostName(UrlHost(url))}, error.Text(),
          error);
    }
    return platform::Fail(error);
  }
  int descriptor = -1;
  if (ldap_get_option(handle.get(), LDAP_OPT_DESC, &descriptor) != LDAP_OPT_SUCCESS ||
      descriptor < 0) {
    return platform::Fail(MakeLDAPError(kNetworkError, "ldap: the connection has no socket"));
  }
  platform::UniqueFd socket(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!socket) {
    return platform::Fail(MakeLDAPError(kNetworkError, "ldap: cannot keep the socket"));
  }
  ReadAhead(handle.get());
  deadline->Watch(socket.Get());
  return std::unique_ptr<Connection>(new Connection(std::move(handle), std::move(socket),
                                                    std::move(deadline), options.OperationTimeout));
}

void Connection::Interrupt() const { ::shutdown(socket_.Get(), SHUT_RDWR); }

Connection::~Connection() = default;

int Connection::Run(const std::function<int(::ldap*)>& call) {
  const SigpipeBlock no_sigpipe;
  deadline_->Arm(operation_timeout_);
  const int code = call(handle_.get());
  return deadline_->Disarm() ? LDAP_TIMEOUT : code;
}

platform::Error Connection::Fail(int code) {
  platform::Error error =
      code == LDAP_TIMEOUT ? TimeLimitError(operation_timeout_) : ErrorOf(handle_.get(), code);
  if (HasResultCode(error, kNetworkError)) {
    handle_.reset();
  }
  return error;
}

platform::Error Connection::SimpleBind(std::string_view dn, std::string_view password) {
  if (password.empty()) {
    return MakeLDAPError(kEmptyPasswordError, "ldap: empty password not allowed by the client");
  }
  const std::string name(dn);
  std::string secret(password);
  berval credentials{.bv_len = secret.size(), .bv_val = secret.data()};
  return Call([&](::ldap* handle) {
    return ldap_sasl_bind_s(handle, name.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr,
                            nullptr);
  });
}

platform::Result<std::vector<Entry>> Connection::Search(const SearchRequest& request) {
  if (!handle_) {
    return platform::Fail(ClosedError());
  }
  // libldap takes the names as non-const pointers but does not write through them.
  std::vector<char*> attributes;
  attributes.reserve(request.Attributes.size() + 1);
  for (const std::string& name : request.Attributes) {
    attributes.push_back(const_cast<char*>(name.c_str()));
  }
  attributes.push_back(nullptr);
  ControlList controls(request.Controls);
  LDAPMessage* raw = nullptr;
  const int code = Run([&](::ldap* handle) {
    return ldap_search_ext_s(handle, request.BaseDN.c_str(), ScopeOf(request.Scope),
                             request.Filter.c_str(), attributes.data(), /*attrsonly=*/0,
                             controls.Get(), nullptr,
                             /*timeout=*/nullptr, LDAP_NO_LIMIT, &raw);
  });
  const Message result(raw);
  if (code != LDAP_SUCCESS) {
    return platform::Fail(Fail(code));
  }
  std::vector<Entry> entries;
  for (LDAPMessage* entry = ldap_first_entry(handle_.get(), result.get()); entry != nullptr;
       entry = ldap_next_entry(handle_.get(), entry)) {
    entries.push_back(EntryOf(handle_.get(), entry));
  }
  return entries;
}

platform::Result<PasswordModifyResult> Connection::PasswordModify(
    const PasswordModifyRequest& request) {
  if (!handle_) {
    return platform::Fail(ClosedError());
  }
  // An empty member stays out of the request.
  const auto optional = [](const std::string& text, berval& value) {
    value = ValueOf(text);
    return text.empty() ? nullptr : &value;
  };
  berval user{};
  berval old_password{};
  berval new_password{};
  berval generated{};
  const int code = Run([&](::ldap* handle) {
    return ldap_passwd_s(handle, optional(request.UserIdentity, user),
                         optional(request.OldPassword, old_password),
                         optional(request.NewPassword, new_password), &generated, nullptr, nullptr);
  });
  const LdapText made_up(generated.bv_val);  // freed on every way out
  if (code != LDAP_SUCCESS) {
    return platform::Fail(Fail(code));
  }
  PasswordModifyResult result;
  if (made_up) {
    result.GeneratedPassword.assign(made_up.get(), generated.bv_len);
  }
  return result;
}

platform::Error Connection::Call(const std::function<int(::ldap*)>& request) {
  if (!handle_) {
    return ClosedError();
  }
  const int code = Run(request);
  return code == LDAP_SUCCESS ? platform::Error() : Fail(code);
}

platform::Error Connection::Delete(const DeleteRequest& request) {
  return Call([&](::ldap* handle) {
    return ldap_delete_ext_s(handle, request.DN.c_str(), nullptr, nullptr);
  });
}

platform::Error Connection::Add(const AddRequest& request) {
  ModificationList attributes;
  for (const Attribute& attribute : request.Attributes) {
    attributes.Append(LDAP_MOD_ADD, attribute);
  }
  return Call([&](::ldap* handle) {
    return ldap_add_ext_s(handle, request.DN.c_str(), attributes.Get(), nullptr, nullptr);
  });
}

platform::Error Connection::Modify(const ModifyRequest& request) {
  ModificationList changes;
  for (const Change& change : request.Changes) {
    changes.Append(ModifyOperationOf(change.Operation), change.Modification);
  }
  return Call([&](::ldap* handle) {
    return ldap_modify_ext_s(handle, request.DN.c_str(), changes.Get(), nullptr, nullptr);
  });
}

platform::Error Connection::ModifyDN(const ModifyDNRequest& request) {
  return Call([&](::ldap* handle) {
    return ldap_rename_s(handle, request.DN.c_str(), request.NewRDN.c_str(),
                         request.NewSuperior.empty() ? nullptr : request.NewSuperior.c_str(),
                         request.DeleteOldRDN ? 1 : 0, nullptr, nullptr);
  });
}

platform::Result<bool> Connection::Compare(const CompareRequest& request) {
  if (!handle_) {
    return platform::Fail(ClosedError());
  }
  berval value = ValueOf(request.Value);
  const int code = Run([&](::ldap* handle) {
    return ldap_compare_ext_s(handle, request.DN.c_str(), request.Attribute.c_str(), &value,
                              nullptr, nullptr);
  });
  if (code == LDAP_COMPARE_TRUE || code == LDAP_COMPARE_FALSE) {
    return code == LDAP_COMPARE_TRUE;
  }
  return platform::Fail(Fail(code));
}

platform::Error Connection::Close() {
  // Unbinding frees the handle, whatever it answers.
  ::ldap* handle = handle_.release();
  if (handle == nullptr) {
    return {};
  }
  const SigpipeBlock no_sigpipe;
  const int code = ldap_unbind_ext_s(handle, nullptr, nullptr);
  return code == LDAP_SUCCESS ? platform::Error() : ErrorOf(nullptr, code);
}

}  // namespace korva::platform::ldap
