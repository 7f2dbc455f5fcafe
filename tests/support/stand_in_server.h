// StandInServer: an in-process HTTP/1.1 server that stands in for the identity-management
// server in tests. It listens on a free loopback port, over plain TCP or over TLS, records every
// request it receives (method, path, headers, body) and answers with scripted replies.
//
// Scripting: `Enqueue` queues replies for one method and path, served in order; `Respond` sets
// the standing reply given once the queue is empty; `Handle` answers through a function of the
// request (which may block, for instance to hold a reply back until the test lets it go).
// Requests that nothing scripts get 404 with {"message":"not found"}. A reply may also drop the
// connection without any answer, or write its body piece by piece (an answer too large to hold,
// or one that comes slowly).
//
// Request bodies are read by Content-Length or chunked transfer coding, on every method (GET
// and DELETE included, as the REST interface sends bodies on them); connections are kept alive
// so that clients can reuse them.
//
// Thread-safety: every member may be called from any thread while the server runs; handlers
// run on the connection threads. The destructor stops the server and joins its threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace korva::support {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;  // the request target as sent, percent-encoding kept
  HeaderFields headers;
  std::string body;
  int remote_port = 0;  // the client's port: equal ports mean one reused connection

  // The path without its query, percent-decoded: what scripts are matched on.
  std::string DecodedPath() const;
  // The first value of a header field, matched without regard to letter case.
  std::optional<std::string> Header(std::string_view name) const;
};

// Sends one piece of a streamed body; false once the client has gone.
using PieceWriter = std::function<bool(std::string_view piece)>;

struct Reply {
  int status = 200;
  std::string body;
  HeaderFields headers;
  std::string content_type = "application/json";
  // Close the connection without sending anything.
  bool drop_connection = false;
  // When set, writes the body in place of `body`, after a header that announces
  // `streamed_length` bytes; the connection is closed when it writes fewer.
  std::function<void(const PieceWriter& write)> stream;
  std::size_t streamed_length = 0;

  static Reply Json(int status, std::string body) {
    return Reply{.status = status, .body = std::move(body)};
  }
  // A 200 answer of `length` bytes of "x", written in pieces and never held whole.
  static Reply Large(std::size_t length);
  // A 200 answer of `length` bytes of "x", one byte every `interval` of real time.
  static Reply Trickle(std::size_t length, std::chrono::milliseconds interval);
};

using ReplyFunction = std::function<Reply(const RecordedRequest&)>;

struct TlsFiles {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path private_key;  // PEM
};

class StandInServer {
 public:
  // Starts a plain HTTP server on 127.0.0.1 and a free port.
  StandInServer();
  // Starts an HTTPS server with the given certificate and key.
  explicit StandInServer(const TlsFiles& tls);
  ~StandInServer();

  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://..."
  std::string BaseURL() const;

  // Queues `reply` for requests of `method` on `path` (the decoded path without its query).
  void Enqueue(const std::string& method, const std::string& path, Reply reply);
  // The reply given whenever the queue for `method` and `path` is empty.
  void Respond(const std::string& method, const std::string& path, Reply reply);
  // Answers `method` on `path` through `reply`, after any queued replies.
  void Handle(const std::string& method, const std::string& path, ReplyFunction reply);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  // Those of one method and path.
  std::vector<RecordedRequest> Requests(const std::string& method, const std::string& path) const;
  // Waits, at most `bound` of real time, until `count` requests have arrived; false on time-out.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
};

// SilentServer: a loopback listener that accepts connections and never reads or writes a
// byte, for time-out tests. Connections stay open until it is destroyed.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int Port() const { return port_; }
  // How many connections it has accepted so far.
  std::size_t Accepted() const { return accepted_count_.load(); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> accepted_count_ = 0;
  std::vector<int> accepted_;
  std::thread acceptor_;
};

// ClosedPort: a free loopback port held bound and never listened on, so that every connection
// to 127.0.0.1 on it is refused at once, for tests of a peer that cannot be reached. No other
// program can take the port while it lives.
class ClosedPort {
 public:
  ClosedPort();

  int Port() const { return port_; }

 private:
  int port_ = 0;
  platform::UniqueFd socket_;
};

}  // namespace korva::support
