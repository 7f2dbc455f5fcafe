#include "tests/support/stand_in_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/http/request.h"

namespace korva::support {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Falls back to "Status" when there is no text for the code, so that the status line still has a
// word after the number.
std::string_view ReasonPhrase(int status) {
  const std::string_view text = platform::http::StatusText(status);
  return text.empty() ? "Status" : text;
}

// A stand-in that cannot start leaves the test nothing to test.
[[noreturn]] void Fatal(const char* what) {
  std::fprintf(stderr, "stand-in server: %s\n", what);
  std::abort();
}

// A socket bound to a free loopback port, listening when `listen` is set; `port` is set to
// that port.
int BindLoopback(int& port, bool listen) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
  // `getsockname` below reads back which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The steps run left to right and stop at the first failure. Without `listen` the socket stays
  // bound, so the port is taken, yet a connect to it is refused.
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(listener, 64) != 0) ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fatal("cannot listen on the loopback interface");
  }
  port = ntohs(address.sin_port);
  return listener;
}

int ListenOnLoopback(int& port) { return BindLoopback(port, true); }

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One accepted connection, plain or TLS, read through a small buffer.
class Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls != nullptr) {
      ssl_.reset(SSL_new(tls));
      // The SSL object does not take over the descriptor here, so freeing it leaves the socket
      // open.
      SSL_set_fd(ssl_.get(), fd_);
      if (SSL_accept(ssl_.get()) != 1) {
        // A null `ssl_` otherwise means a plain connection, so `failed_` has to tell a failed
        // handshake apart; `Serve` checks it before reading anything. Dropping the object also
        // keeps the destructor from calling `SSL_shutdown` on a session that never came up.
        ssl_.reset();
        failed_ = true;
      }
    }
  }
  // The descriptor stays open: its owner closes it.
  ~Connection() {
    if (ssl_) {
      SSL_shutdown(ssl_.get());
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Failed() const { return failed_; }

  // One line without its CRLF; none at the end of the stream.
  std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        // What follows the CRLF stays in the buffer: it may already be the next header, the body
        // or the next request. For that reason all reads must go through `buffer_`, not the
        // socket.
        buffer_.erase(0, end + 2);
        return line;
      }
      // Bounds a line that never ends. The size is tested before the read, so with 65536 bytes
      // buffered one more chunk of up to 16384 is still taken, 81920 in all, before the next round
      // gives up.
      if (buffer_.size() > 1 << 16 || !Fill()) {
        return std::nullopt;
      }
    }
  }

  // Waits until `count` bytes are buffered, and gives none if the stream ends sooner. A count of 0
  // returns an empty string without touching the socket, so a request with an empty body does not
  // block.
  std::optional<std::string> ReadExactly(std::size_t count) {
    while (buffer_.size() < count) {
      if (!Fill()) {
        return std::nullopt;
      }
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
  }

  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return; the
      // default SIGPIPE would end the whole test program.
      const long written = ssl_
                               ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()))
                               : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (written <= 0) {
        if (!ssl_ && written < 0 && errno == EINTR) continue;
        return false;
      }
      // A send may take only part of the bytes; the loop goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

 private:
  // Appends whatever one read yields, at most 16384 bytes. False means the end of the stream or an
  // error, which callers treat alike; bytes buffered earlier are kept.
  bool Fill() {
    char chunk[16384];
    for (;;) {
      const long got =
          ssl_ ? SSL_read(ssl_.get(), chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
      if (got > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
      }
      if (!ssl_ && got < 0 && errno == EINTR) continue;
      return false;
    }
  }

  int fd_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
  bool failed_ = false;
  std::string buffer_;
};

std::optional<std::string> ReadChunkedBody(Connection& connection) {
  std::string body;
  for (;;) {
    std::optional<std::string> size_line = connection.ReadLine();
    if (!size_line) return std::nullopt;
    std::string_view size_text = *size_line;
    // Drops a chunk extension: "1a;x=1" becomes "1a", which is 26 in hexadecimal, so 28 bytes are
    // read below and 26 of them kept.
    size_text = Trim(size_text.substr(0, size_text.find(';')));
    std::size_t size = 0;
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
    // The whole text must be a number; an empty size line or stray characters after the digits end
    // the connection.
    if (error != std::errc() || end != size_text.data() + size_text.size()) return std::nullopt;
    if (size == 0) {
      // Trailer fields, then the empty line.
      for (;;) {
        // Trailers are discarded but must be read, or they would be taken for the next request
        // line on a kept connection.
        std::optional<std::string> trailer = connection.ReadLine();
        if (!trailer) return std::nullopt;
        if (trailer->empty()) return body;
      }
    }
    // The two extra bytes are the CRLF that closes the chunk's data.
    std::optional<std::string> data = connection.ReadExactly(size + 2);
    if (!data) return std::nullopt;
    body.append(*data, 0, size);
  }
}

}  // namespace

// When a field occurs more than once, the first one received wins.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (platform::http::SameFieldName(field, name)) return value;
  }
  return std::nullopt;
}

// Cuts the query and decodes percent escapes once: "/a%20b?x=1" gives "/a b", and "%252F" gives
// "%2F". An incomplete or non-hexadecimal escape stays as written, and so does "+".
std::string RecordedRequest::DecodedPath() const {
  const std::string_view raw = std::string_view(path).substr(0, path.find('?'));
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned value = 0;
    if (raw[i] == '%' && i + 2 < raw.size() &&
        std::from_chars(raw.data() + i + 1, raw.data() + i + 3, value, 16).ptr ==
            raw.data() + i + 3) {
      decoded += static_cast<char>(value);
      i += 2;
    } else {
      decoded += raw[i];
    }
  }
  return decoded;
}

class StandInServer::Impl {
 public:
  explicit Impl(const TlsFiles* tls) {
    if (tls != nullptr) {
      tls_.reset(SSL_CTX_new(TLS_server_method()));
      if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_.get(), tls->certificate.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(tls_.get(), tls->private_key.c_str(), SSL_FILETYPE_PEM) !=
              1) {
        Fatal("cannot load the TLS certificate");
      }
    }
    listener_ = ListenOnLoopback(port_);
    // Started last, since the loop uses the listener and the TLS context at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~Impl() {
    // Set before the shutdown that wakes `accept4`, so the loop finds it set. The listener is
    // closed only after the join, as its number could otherwise be reused while the thread still
    // accepts on it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(mutex_);
      // Shutdown ends reads that are blocked on a client; closing is left to the thread that
      // serves the descriptor.
      for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
      // Moved out so that the joins happen without the lock, which `Serve` needs in order to
      // finish. The accept thread has been joined, so no thread is added after this.
      threads = std::move(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int port() const { return port_; }

  // Queued replies are used once, in the order they were added, and go ahead of a function or
  // standing reply for the same key.
  void Enqueue(const std::string& key, Reply reply) {
    const std::lock_guard lock(mutex_);
    scripts_[key].queued.push_back(std::move(reply));
  }
  // Replaces an earlier standing reply. It serves repeatedly, but only while the key has no queued
  // reply and no function.
  void Respond(const std::string& key, Reply reply) {
    const std::lock_guard lock(mutex_);
    scripts_[key].standing = std::move(reply);
  }
  void Handle(const std::string& key, ReplyFunction function) {
    const std::lock_guard lock(mutex_);
    scripts_[key].function = std::move(function);
  }

  std::vector<RecordedRequest> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

  // Counts the requests since the server started, so it returns at once if enough have come
  // already; false when the time runs out first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
  }

 private:
  struct Script {
    std::deque<Reply> queued;
    ReplyFunction function;
    std::optional<Reply> standing;
  };

  void AcceptLoop() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      // Listed under the same lock that `Serve` takes to remove it, so even a connection that ends
      // immediately is added before it is erased.
      open_fds_.push_back(fd);
      threads_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    int remote_port = 0;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
      // Requests sent over one kept connection carry the same port, which lets a test see reuse;
      // it stays 0 if the peer cannot be read.
      remote_port = ntohs(peer.sin_port);
    }
    {
      // The inner block ends the TLS session while the descriptor is still open.
      Connection connection(fd, tls_.get());
      while (!connection.Failed() && ServeOne(connection, remote_port)) {
      }
    }
    const std::lock_guard lock(mutex_);
    // Erased and closed under one lock: otherwise the destructor could shut down a number that the
    // kernel has since given to another socket.
    std::erase(open_fds_, fd);
    ::close(fd);
  }

  // Reads one request and answers it; false when the connection is to end.
  bool ServeOne(Connection& connection, int remote_port) {
    std::optional<std::string> request_line = connection.ReadLine();
    if (!request_line || request_line->empty()) return false;
    RecordedRequest request;
    request.remote_port = remote_port;
    const std::size_t first = request_line->find(' ');
    const std::size_t second = request_line->find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    request.method = request_line->substr(0, first);
    request.path = request_line->substr(first + 1, second - first - 1);
    const bool http10 = request_line->substr(second + 1) == "HTTP/1.0";
    for (;;) {
      std::optional<std::string> line = connection.ReadLine();
      if (!line) return false;
      if (line->empty()) break;
      const std::size_t colon = line->find(':');
      if (colon == std::string::npos) return false;
      request.headers.emplace_back(std::string(Trim(std::string_view(*line).substr(0, colon))),
                                   std::string(Trim(std::string_view(*line).substr(colon + 1))));
    }
    if (std::optional<std::string> expect = request.Header("Expect");
        expect && platform::http::SameFieldName(*expect, "100-continue")) {
      if (!connection.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    const std::optional<std::string> encoding = request.Header("Transfer-Encoding");
    if (encoding && encoding->find("chunked") != std::string::npos) {
      std::optional<std::string> body = ReadChunkedBody(connection);
      if (!body) return false;
      request.body = std::move(*body);
    } else if (std::optional<std::string> length = request.Header("Content-Length")) {
      std::size_t size = 0;
      std::from_chars(length->data(), length->data() + length->size(), size);
      std::optional<std::string> body = connection.ReadExactly(size);
      if (!body) return false;
      request.body = std::move(*body);
    }

    const Reply reply = Record(request);
    if (reply.drop_connection) return false;
    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                         std::string(ReasonPhrase(reply.status)) + "\r\n";
    if (!reply.content_type.empty()) answer += "Content-Type: " + reply.content_type + "\r\n";
    for (const auto& [name, value] : reply.headers) {
      answer.append(name).append(": ").append(value).append("\r\n");
    }
    answer += "Content-Length: " +
              std::to_string(reply.stream ? reply.streamed_length : reply.body.size()) + "\r\n\r\n";
    if (!reply.stream) answer += reply.body;
    if (!connection.WriteAll(answer)) return false;
    if (reply.stream) {
      std::size_t written = 0;
      bool open = true;
      reply.stream([&](std::string_view piece) {
        open = open && connection.WriteAll(piece);
        written += piece.size();
        return open;
      });
      if (!open || written != reply.streamed_length) return false;
    }
    const std::optional<std::string> close = request.Header("Connection");
    return !http10 && !(close && platform::http::SameFieldName(*close, "close"));
  }

  Reply Record(const RecordedRequest& request) {
    std::string key = request.method + " " + request.DecodedPath();
    ReplyFunction function;
    {
      const std::lock_guard lock(mutex_);
      // Recorded before the script lookup, so requests that end in the 404 count too.
      requests_.push_back(request);
      arrived_.notify_all();
      auto found = scripts_.find(key);
      if (found == scripts_.end()) {
        return Reply::Json(404, R"({"message":"not found"})");
      }
      Script& script = found->second;
      if (!script.queued.empty()) {
        Reply reply = std::move(script.queued.front());
        script.queued.pop_front();
        return reply;
      }
      if (!script.function) {
        return script.standing.value_or(Reply::Json(404, R"({"message":"not found"})"));
      }
      // Copied, because the call comes after the lock is released and `Handle` may replace the
      // stored function meanwhile. The destructor joins the thread that makes the call, so a
      // function that blocks must be released before the server is destroyed.
      function = script.function;
    }
    // Outside the lock: the function may block until the test releases it.
    return function(request);
  }

  std::unique_ptr<SSL_CTX, SslCtxDeleter> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::map<std::string, Script> scripts_;
  std::vector<RecordedRequest> requests_;
};

// Accepts connections and keeps them open without reading or writing, so a client connects and
// then waits for an answer that does not come.
SilentServer::SilentServer() {
  listener_ = ListenOnLoopback(port_);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      accepted_.push_back(fd);  // only this thread touches the list until it is joined
      ++accepted_count_;
    }
  });
}

SilentServer::~SilentServer() {
  ::shutdown(listener_, SHUT_RDWR);
  // The join comes before the list is read, as it has no lock of its own.
  acceptor_.join();
  ::close(listener_);
  for (const int fd : accepted_) ::close(fd);
}

// Bound but not listening: connects are refused, and while the socket lives the kernel does not
// hand the port to another server. `port_` is filled in while `socket_` is initialized.
ClosedPort::ClosedPort() : socket_(BindLoopback(port_, false)) {}

Reply Reply::Large(std::size_t length) {
  return Reply{.stream =
                   [length](const PieceWriter& write) {
                     const std::string piece(std::size_t{1} << 16U, 'x');
                     for (std::size_t left = length; left > 0;) {
                       const std::size_t size = std::min(left, piece.size());
                       if (!write(std::string_view(piece).substr(0, size))) return;
                       left -= size;
                     }
                   },
               .streamed_length = length};
}

Reply Reply::Trickle(std::size_t length, std::chrono::milliseconds interval) {
  return Reply{.stream =
                   [length, interval](const PieceWriter& write) {
                     for (std::size_t sent = 0; sent < length; ++sent) {
                       if (!write("x")) return;
                       std::this_thread::sleep_for(interval);
                     }
                   },
               .streamed_length = length};
}

// `port_` reads from `impl_`, so `impl_` has to be declared, and thus initialized, ahead of it.
StandInServer::StandInServer() : impl_(std::make_unique<Impl>(nullptr)), port_(impl_->port()) {}

StandInServer::StandInServer(const TlsFiles& tls)
    : impl_(std::make_unique<Impl>(&tls)), port_(impl_->port()), tls_(true) {}

StandInServer::~StandInServer() = default;

// Uses the numeric address, so a TLS client that checks names needs a certificate valid for
// 127.0.0.1.
std::string StandInServer::BaseURL() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// `path` must be given decoded and without a query, since it is compared with `DecodedPath`: a
// script for "/a b" answers "/a%20b?x=1", one for "/a%20b" does not.
void StandInServer::Enqueue(const std::string& method, const std::string& path, Reply reply) {
  impl_->Enqueue(method + " " + path, std::move(reply));
}

void StandInServer::Respond(const std::string& method, const std::string& path, Reply reply) {
  impl_->Respond(method + " " + path, std::move(reply));
}

void StandInServer::Handle(const std::string& method, const std::string& path,
                           ReplyFunction reply) {
  impl_->Handle(method + " " + path, std::move(reply));
}

std::vector<RecordedRequest> StandInServer::Requests() const { return impl_->Requests(); }

std::vector<RecordedRequest> StandInServer::Requests(const std::string& method,
                                                     const std::string& path) const {
  std::vector<RecordedRequest> matching;
  // Works on a copy of the list, so moving entries out leaves the server's record intact. Matches
  // keep their order of arrival, whatever their query.
  for (RecordedRequest& request : impl_->Requests()) {
    if (request.method == method && request.DecodedPath() == path) {
      matching.push_back(std::move(request));
    }
  }
  return matching;
}

bool StandInServer::WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
  return impl_->WaitForRequests(count, bound);
}

}  // namespace korva::support
