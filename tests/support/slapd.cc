#include "support/slapd.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/ldap/connection.h"
#include "platform/ldap/result_code.h"
#include "platform/unique_fd.h"

namespace korva::support {
namespace {

constexpr char kSlapd[] = "/usr/sbin/slapd";
constexpr char kSlapadd[] = "/usr/sbin/slapadd";
constexpr char kOpenSSL[] = "/usr/bin/openssl";
constexpr char kFixtures[] = KORVA_SOURCE_DIR "/tests/fixtures/ldap";
// The bound of each wait for slapd's start, stop and thaw: generous, for a machine under load.
constexpr auto kReadyLimit = std::chrono::seconds(30);

// The names a client may check a "localhost" URL against: libldap puts the machine's own name
// (its canonical name when the resolver knows one) in place of "localhost".
std::string SubjectAltNames() {
  std::set<std::string> names{"localhost"};
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) == 0) {
    names.insert(host.data());
  }
  names.insert(platform::ldap::CertificateHostName("localhost"));
  std::string list;
  for (const std::string& name : names) {
    list += (list.empty() ? "DNS:" : ",DNS:") + name;
  }
  return list;
}

// What a certificate that MakeCertificate makes names, and who issues it.
struct CertificateRequest {
  std::string common_name = "localhost";
  std::string alt_names = SubjectAltNames();
  // The issuer's certificate and key files; none: the certificate signs itself.
  std::optional<std::pair<std::string, std::string>> issuer;
};

// Makes `name`.crt and `name`.key in `folder`.
platform::Error MakeCertificate(const TempDir& folder, const std::string& name,
                                const CertificateRequest& request = {}) {
  const std::string subject = "/CN=" + request.common_name;
  const std::string alt_names = "subjectAltName=" + request.alt_names;
  const std::string key = folder.File(name + ".key");
  const std::string certificate = folder.File(name + ".crt");
  std::vector<std::string> command = {
      kOpenSSL,  "req",   "-x509", "-newkey",  "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
      "-nodes",  "-days", "2",     "-subj",    subject, "-addext",  alt_names,
      "-keyout", key,     "-out",  certificate};
  if (request.issuer) {
    command.insert(command.end(), {"-CA", request.issuer->first, "-CAkey", request.issuer->second});
  }
  return RunToEnd(command, folder.File("openssl.log"));
}

// The process-wide certificate, made once; its folder goes when the process ends.
struct TestCertificate {
  TestCertificate() {
    if (platform::Error error = MakeCertificate(folder, "localhost")) {
      std::fprintf(stderr, "cannot make the test certificate: %s\n", error.Text().c_str());
      std::abort();
    }
    // Before any thread of the test program uses libldap, which reads it once.
    ::setenv("LDAPTLS_CACERT", path.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }

  TempDir folder{"korva-test-ca"};
  std::string path = folder.File("localhost.crt");
  std::string key_path = folder.File("localhost.key");
};

const TestCertificate& TheTestCertificate() {
  static const TestCertificate kCertificate;
  return kCertificate;
}

// The kernel's range of ephemeral ports, from which it takes the local port of every outgoing
// connection.
std::pair<int, int> EphemeralPorts() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  if (range >> low >> high && 0 < low && low <= high) {
    return {low, high};
  }
  return {32768, 60999};  // Linux's default
}

sockaddr_in LoopbackAddress(int port) {
  return {.sin_family = AF_INET,
          .sin_port = htons(static_cast<uint16_t>(port)),
          .sin_addr = {.s_addr = htonl(INADDR_LOOPBACK)}};
}

// A loopback port held for one server: a socket bound to it that never listens. Its first bind
// takes no SO_REUSEADDR, so it succeeds only while nothing else is bound to the port, and no
// later bind without that option (the first bind of another reservation, in this or in another
// test program) gets the port while it is held. SO_REUSEADDR is set just after, so that slapd,
// which binds with it, can bind and listen beside it; while slapd is stopped, connections to
// the port are refused, as in an outage, and nobody else can take it meanwhile.
struct PortReservation {
  int port = 0;
  platform::UniqueFd socket;
};

std::optional<PortReservation> Reserve(int port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = LoopbackAddress(port);
  socklen_t size = sizeof(address);
  const int reuse = 1;
  if (!fd || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::nullopt;
  }
  return PortReservation{.port = ntohs(address.sin_port), .socket = std::move(fd)};
}

// A loopback port that nothing is bound to now, reserved. It is taken below the ephemeral range
// where there is room: a port of that range may become the local port of any outgoing
// connection before slapd binds it.
platform::Result<PortReservation> FreePort() {
  constexpr int kLowest = 10000;
  const int below_ephemeral = EphemeralPorts().first;
  if (below_ephemeral - kLowest >= 1000) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(kLowest, below_ephemeral - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (std::optional<PortReservation> reserved = Reserve(pick(random))) {
        return std::move(*reserved);
      }
    }
  }
  if (std::optional<PortReservation> reserved = Reserve(0)) {
    return std::move(*reserved);
  }
  return platform::Fail(platform::Error::New("no free loopback port"));
}

// The inodes of the TCP sockets whose local (or, for `remote`, far) end is 127.0.0.1:`port`
// and whose state is `state`, in the kernel's notation.
std::set<std::string> LoopbackSockets(int port, bool remote, std::string_view state) {
  const std::string end = fmt::format("0100007F:{:04X}", port);
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string address;
    std::string far_address;
    std::string found_state;
    std::string skipped;
    std::string inode;
    fields >> slot >> address >> far_address >> found_state;
    for (int field = 0; field < 5; ++field) {  // queues, timer, retransmits, uid, time-out
      fields >> skipped;
    }
    fields >> inode;
    if (fields && (remote ? far_address : address) == end && found_state == state) {
      inodes.insert(inode);
    }
  }
  return inodes;
}

constexpr std::string_view kEstablished = "01";
constexpr std::string_view kListen = "0A";

// The inodes of the sockets that listen on 127.0.0.1:`port`.
std::set<std::string> ListeningSockets(int port) {
  return LoopbackSockets(port, /*remote=*/false, kListen);
}

// Whether the process `pid` itself listens on each of `ports`: a connection that another
// program's server takes proves nothing about ours.
bool ListensOn(pid_t pid, std::initializer_list<int> ports) {
  std::set<std::string> owned;
  std::error_code error;
  for (const std::filesystem::directory_entry& fd :
       std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
    std::error_code unreadable;
    owned.insert(std::filesystem::read_symlink(fd.path(), unreadable).string());
  }
  return std::ranges::all_of(ports, [&](int port) {
    return std::ranges::any_of(ListeningSockets(port), [&](const std::string& inode) {
      return owned.contains("socket:[" + inode + "]");
    });
  });
}

platform::Error WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return out ? platform::Error() : platform::Error::New("cannot write " + path);
}

}  // namespace

const std::string& TrustTestCertificate() { return TheTestCertificate().path; }

platform::Result<std::unique_ptr<Slapd>> Slapd::Launch(SlapdOptions options) {
  const TestCertificate& trusted = TheTestCertificate();
  std::unique_ptr<Slapd> slapd(new Slapd());
  const TempDir& folder = slapd->folder_;

  std::string certificate = trusted.path;
  std::string key = trusted.key_path;
  if (!options.trusted_certificate || !options.certificate_name.empty()) {
    CertificateRequest request;
    if (!options.certificate_name.empty()) {
      request.common_name = options.certificate_name;
      request.alt_names = "DNS:" + options.certificate_name;
    }
    if (options.trusted_certificate) {
      request.issuer.emplace(trusted.path, trusted.key_path);
    }
    if (platform::Error error = MakeCertificate(folder, "server", request)) {
      return platform::Fail(error);
    }
    certificate = folder.File("server.crt");
    key = folder.File("server.key");
  }
  std::filesystem::create_directory(folder.Path() / "db");
  const std::string result_codes =
      options.result_code_entries
          ? fmt::format(
                "overlay retcode\n"
                "retcode-parent \"{}\"\n"
                "retcode-item \"cn=busy\" 0x33\n"
                "retcode-item \"cn=disconnect\" 0x34 flags=pre-disconnect\n",
                kResultCodeBase)
          : std::string();
  const std::string config = fmt::format(
      "include /etc/ldap/schema/core.schema\n"
      "include /etc/ldap/schema/cosine.schema\n"
      "include /etc/ldap/schema/inetorgperson.schema\n"
      "include {fixtures}/ad.schema\n"
      "pidfile {folder}/slapd.pid\n"
      "modulepath /usr/lib/ldap\n"
      "moduleload back_mdb\n"
      "moduleload retcode\n"
      "TLSCertificateFile {certificate}\n"
      "TLSCertificateKeyFile {key}\n"
      "database mdb\n"
      "maxsize 16777216\n"
      "suffix \"{base}\"\n"
      "directory {folder}/db\n"
      "rootdn \"{admin}\"\n"
      "rootpw {admin_password}\n"
      "{result_codes}"
      // Like Active Directory, nothing is shown to an unbound client.
      "access to attrs=userPassword by anonymous auth by * none\n"
      "access to * by users read by * none\n",
      fmt::arg("fixtures", kFixtures), fmt::arg("folder", folder.Path().string()),
      fmt::arg("certificate", certificate), fmt::arg("key", key), fmt::arg("base", kBaseDN),
      fmt::arg("admin", kAdminDN), fmt::arg("admin_password", kAdminPassword),
      fmt::arg("result_codes", result_codes));
  if (platform::Error error = WriteText(folder.File("slapd.conf"), config)) {
    return platform::Fail(error);
  }
  const std::string ldif =
      options.ldif_path.empty() ? std::string(kFixtures) + "/directory.ldif" : options.ldif_path;
  if (platform::Error error =
          RunToEnd({kSlapadd, "-q", "-f", folder.File("slapd.conf"), "-l", ldif},
                   folder.File("slapadd.log"))) {
    return platform::Fail(error);
  }
  // The reservations keep the ports from every other program that reserves its own, but not
  // from one that binds without asking (a test program of another build, say): slapd then ends
  // at once (saying nothing at this debug level), and new ports are tried.
  constexpr int kAttempts = 5;
  platform::Error error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    platform::Result<PortReservation> ldap_port = FreePort();
    if (!ldap_port) {
      return platform::Fail(ldap_port.error());
    }
    platform::Result<PortReservation> ldaps_port = FreePort();
    if (!ldaps_port) {
      return platform::Fail(ldaps_port.error());
    }
    slapd->ldap_port_ = ldap_port->port;
    slapd->ldaps_port_ = ldaps_port->port;
    slapd->ldap_port_held_ = std::move(ldap_port->socket);
    slapd->ldaps_port_held_ = std::move(ldaps_port->socket);
    bool ended = false;
    error = slapd->StartServer(ended);
    if (!error) {
      return slapd;
    }
    if (!ended) {
      break;
    }
  }
  return platform::Fail(error);
}

Slapd::~Slapd() { Stop(); }

platform::Error Slapd::Start() {
  bool ended = false;
  return StartServer(ended);
}

platform::Error Slapd::StartServer(bool& ended) {
  ended = false;
  if (Running()) {
    return {};
  }
  const std::string urls =
      fmt::format("ldap://127.0.0.1:{}/ ldaps://127.0.0.1:{}/", ldap_port_, ldaps_port_);
  platform::Result<ChildProcess> process = ChildProcess::Start(
      {kSlapd, "-d", "0", "-f", folder_.File("slapd.conf"), "-h", urls}, folder_.File("slapd.log"));
  if (!process) {
    return process.error();
  }
  process_ = std::move(*process);
  // slapd binds its ports long before it listens, and a port bound but not listening may still
  // be taken by another server whose listen comes first: then slapd ends, maybe only after that
  // server has taken connections meant for it. Ready is when slapd's own sockets listen on both.
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  while (!ListensOn(process_->Pid(), {ldap_port_, ldaps_port_})) {
    if (const std::optional<int> status = process_->Poll()) {
      process_.reset();
      ended = true;
      return platform::Error::New(
          fmt::format("slapd did not start on the ports {} and {} (status {}; another server may "
                      "have taken one): {}",
                      ldap_port_, ldaps_port_, *status, Output()));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      process_.reset();
      return platform::Error::New(
          fmt::format("slapd did not listen on the ports {} and {} within "
                      "{} s: {}",
                      ldap_port_, ldaps_port_, kReadyLimit.count(), Output()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

platform::Error Slapd::AwaitState(bool stopped) {
  const std::string stat = fmt::format("/proc/{}/stat", process_->Pid());
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  for (;;) {
    if (const std::optional<int> status = process_->Poll()) {
      return platform::Error::New(
          fmt::format("slapd has ended (status {}): {}", *status, Output()));
    }
    const std::string text = platform::ReadFile(stat).value_or("");
    const std::size_t state = text.rfind(") ");  // after the command name, which may hold blanks
    if (state != std::string::npos && state + 2 < text.size() &&
        (text[state + 2] == 'T') == stopped) {
      return {};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return platform::Error::New(fmt::format("slapd did not {} within {} s",
                                              stopped ? "stop" : "go on", kReadyLimit.count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

platform::Error Slapd::Pause() {
  if (!Running()) {
    return platform::Error::New("slapd does not run: " + Output());
  }
  ::kill(process_->Pid(), SIGSTOP);
  // The signal lands on its own time: wait until the kernel shows the process stopped.
  return AwaitState(/*stopped=*/true);
}

platform::Error Slapd::Resume() {
  if (!Running()) {
    return platform::Error::New("slapd does not run: " + Output());
  }
  ::kill(process_->Pid(), SIGCONT);
  platform::Error going_on = AwaitState(/*stopped=*/false);
  if (going_on && Running()) {
    return going_on;
  }
  // A thawed server has to answer once. Should it have ended meanwhile (a paused slapd was seen
  // to end on a signal that its process group got), it is started again on its ports with its
  // data, as after an outage, so that a test sees the directory come back either way.
  if (!going_on && Answers()) {
    return {};
  }
  if (!process_->Wait(std::chrono::seconds(1))) {
    return platform::Error::New("slapd does not answer after its thaw: " + Output());
  }
  std::fprintf(stderr, "slapd ended on its thaw (status %d); it is started again. Its output: %s\n",
               process_->Poll().value_or(-1), Output().c_str());
  return Restart();
}

bool Slapd::Answers() const {
  const platform::ldap::DialOptions options{
      .Timeout = platform::Duration::From(kReadyLimit),
      .OperationTimeout = platform::Duration::From(kReadyLimit)};
  platform::Result<std::unique_ptr<platform::ldap::Connection>> connection =
      platform::ldap::Connection::Dial(fmt::format("ldap://127.0.0.1:{}", ldap_port_), options);
  if (!connection) {
    return false;
  }
  // The root entry: any answer, a refusal too, shows the server at work.
  const platform::Result<std::vector<platform::ldap::Entry>> found =
      (*connection)
          ->Search({.BaseDN = "",
                    .Scope = platform::ldap::SearchScope::kBaseObject,
                    .Filter = "(objectClass=*)"});
  return found || !platform::ldap::HasResultCode(found.error(), platform::ldap::kNetworkError);
}

void Slapd::Stop() {
  if (process_) {
    ::kill(process_->Pid(), SIGCONT);  // a paused server would not take the terminate signal
    process_->Stop(SIGTERM);
    process_.reset();
  }
}

platform::Error Slapd::Restart() {
  Stop();
  return Start();
}

bool Slapd::Running() { return process_ && !process_->Poll(); }

std::size_t Slapd::ClientConnections() const {
  return LoopbackSockets(ldap_port_, /*remote=*/true, kEstablished).size() +
         LoopbackSockets(ldaps_port_, /*remote=*/true, kEstablished).size();
}

std::string Slapd::Output() const {
  return platform::ReadFile(folder_.File("slapd.log")).value_or("");
}

}  // namespace korva::support
