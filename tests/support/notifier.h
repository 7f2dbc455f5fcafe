// Notifier: a stand-in for the notifier on the directory machine: a ZeroMQ PUSH socket that
// connects to the agent's "ipc://" socket and sends password-change notifications in their
// binary layout (a lead byte, the time in milliseconds since 1970, the byte lengths of the
// account name and password, then both texts as UTF-16 little-endian; the integers in the
// byte order asked for), whole or split into several frames.
//
// One thread at a time; each Notifier (and each IdleConnections) has a ZeroMQ context of its own.
// Sends wait at most a few seconds, so that a test never hangs on an agent that does not read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace korva::support {

struct Notification {
  std::string Username;  // UTF-8, sent as UTF-16LE
  std::string Password;  // UTF-8, sent as UTF-16LE
  std::int64_t UnixMilli = 0;
  std::uint8_t Lead = 0;  // byte 0, which the agent never reads
};

// The notification's bytes in the layout, integers in `order`.
std::vector<std::byte> EncodeNotification(const Notification& notification,
                                          platform::ByteOrder order);

// UTF-8 text as UTF-16 little-endian bytes (the text must be valid UTF-8).
std::vector<std::byte> EncodeUTF16LE(std::string_view text);

class Notifier {
 public:
  // Connects to "ipc://" + `socket_path`; the agent may bind after this. A send, and the
  // closing, wait at most `wait`.
  explicit Notifier(const std::string& socket_path,
                    std::chrono::milliseconds wait = std::chrono::seconds(5));
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  // Waits a bounded time for what is still unsent, then disconnects.
  ~Notifier();

  // Sends one message of these frames; false when it cannot be sent in time.
  bool Send(const std::vector<std::vector<std::byte>>& frames);
  // Sends the notification as one message, cut into frames at the offsets in `split_at`
  // (ascending); one frame when it is empty.
  bool SendNotification(const Notification& notification, platform::ByteOrder order,
                        const std::vector<std::size_t>& split_at = {});

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
};

// Many PUSH connections to the agent's socket at once, from one ZeroMQ context, that send
// nothing: notifiers that each keep a connection open. ZeroMQ makes the connections on its own
// thread, soon after; they are closed without waiting when the owner goes. Each takes two
// descriptors in this process (the connection and the socket's mailbox).
class IdleConnections {
 public:
  IdleConnections(const std::string& socket_path, std::size_t count);
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;
  ~IdleConnections();

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
};

}  // namespace korva::support
