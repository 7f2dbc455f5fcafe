// Slapd: a real directory server for integration tests: Debian's slapd, run as the current
// user on two free loopback ports (ldap:// and ldaps://; taken below the kernel's range of
// ephemeral ports where there is room, and others tried when slapd cannot bind them), with a
// configuration, a database and a TLS certificate made at test time in a temporary folder.
//
// The directory holds the small AD-like schema (tests/fixtures/ldap/ad.schema: sAMAccountName,
// the user and computer classes) and the test domain of tests/fixtures/ldap/directory.ldif
// (or another LDIF file): the bind account kBindDN / kBindPassword, users such as "jdoe",
// "st*r", "pa(re)n", "back\slash", two "twin"s, "jmueller" under "ou=Benutzer München", and
// the computer account "WS01$". As in Active Directory, a client sees entries only once
// bound. The manager kAdminDN / kAdminPassword may read and write everything.
//
// Certificates: by default the server shows the process-wide test certificate, which names
// "localhost" and this machine's own name (libldap checks a "localhost" URL against the
// machine's name) and which clients trust through LDAPTLS_CACERT: `TrustTestCertificate`
// makes it and sets that variable. libldap reads its environment once, at its first use in a
// process, so a test program calls it before any LDAP call (`Launch` does; a test program that
// may dial before launching registers a global test environment that calls it). With
// `trusted_certificate = false` the server shows a certificate of its own that nobody trusts;
// with a `certificate_name` it shows one that names that host alone, issued by the test
// certificate (so trusted) unless `trusted_certificate` is false.
//
// Ports: each is held for the server while it lives (a bound socket that never listens), so that
// no other test program's server takes it, also while this one is stopped; the server counts as
// started only once its own sockets listen on both.
//
// `Stop` ends the server (an outage: connections are refused); `Start` brings it back on the
// same ports with the same data; `Restart` does both. `Pause` freezes it (SIGSTOP): connections
// stay open and are even taken, but nothing is answered, as a directory gone silent; `Resume`
// thaws it. Each fails, after a bounded wait, when the server has ended or does not do it. The
// destructor stops it and deletes the folder, whatever happened in the test.
//
// One owner; not shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace korva::support {

struct SlapdOptions {
  bool trusted_certificate = true;
  // The one host that the server's certificate names, as a domain controller's names the
  // controller; empty: "localhost" and this machine's own names.
  std::string certificate_name;
  // The entries to load; the test domain when empty.
  std::string ldif_path;
  // Entries under kResultCodeBase that answer every request with a fixed outcome (slapd's
  // retcode overlay): kBusyDN the result code 51 (busy), kDisconnectDN a connection dropped
  // without an answer.
  bool result_code_entries = false;
};

// The path of the process-wide test certificate (PEM), made on first use and exported as
// LDAPTLS_CACERT; its files go when the process ends.
const std::string& TrustTestCertificate();

class Slapd {
 public:
  static constexpr char kBaseDN[] = "dc=korva,dc=test";
  static constexpr char kBindDN[] = "cn=agent,ou=service,dc=korva,dc=test";
  static constexpr char kBindPassword[] = "agent-secret";
  // The directory's manager, whom no access rule restricts: for tests that write.
  static constexpr char kAdminDN[] = "cn=admin,dc=korva,dc=test";
  static constexpr char kAdminPassword[] = "admin-secret";
  static constexpr char kResultCodeBase[] = "ou=retcodes,dc=korva,dc=test";
  static constexpr char kBusyDN[] = "cn=busy,ou=retcodes,dc=korva,dc=test";
  static constexpr char kDisconnectDN[] = "cn=disconnect,ou=retcodes,dc=korva,dc=test";

  // Makes the folder, configuration, certificate and database, and starts the server.
  static platform::Result<std::unique_ptr<Slapd>> Launch(SlapdOptions options = {});

  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;
  ~Slapd();

  // Starts the server and waits (half a minute at most) until it listens on both ports.
  platform::Error Start();
  // Ends the server and waits for its end.
  void Stop();
  // Freeze and thaw the running server, and wait until the kernel shows it stopped or, thawed,
  // until it answers (a server that ended on its thaw is started again).
  platform::Error Pause();
  platform::Error Resume();
  // Stop, then Start: the same ports, the same data.
  platform::Error Restart();
  bool Running();

  int LdapPort() const { return ldap_port_; }
  int LdapsPort() const { return ldaps_port_; }
  // The clients' connections open to the server's ports, as the kernel shows them: those that a
  // paused server has not taken yet too, so that a test sees a client's dial reach it.
  std::size_t ClientConnections() const;
  // slapd's own output, for a failing test's message.
  std::string Output() const;

 private:
  Slapd() = default;
  // Whether the server answers a request on its LDAP port.
  bool Answers() const;
  // Start; `ended` tells whether slapd failed by ending at once, as it does when a port is taken.
  platform::Error StartServer(bool& ended);
  // Waits until the running server is stopped (SIGSTOP) or goes on.
  platform::Error AwaitState(bool stopped);

  TempDir folder_{"korva-slapd"};
  int ldap_port_ = 0;
  int ldaps_port_ = 0;
  // The sockets that hold the two ports for the server while it lives.
  platform::UniqueFd ldap_port_held_;
  platform::UniqueFd ldaps_port_held_;
  std::optional<ChildProcess> process_;
};

}  // namespace korva::support
