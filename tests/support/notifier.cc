#include "support/notifier.h"

#include <cstdio>
#include <cstdlib>

#include <zmq.h>

namespace korva::support {
namespace {

struct ContextTerm {
  void operator()(void* context) const { zmq_ctx_term(context); }
};
struct SocketClose {
  void operator()(void* socket) const { zmq_close(socket); }
};
using Context = std::unique_ptr<void, ContextTerm>;
using Socket = std::unique_ptr<void, SocketClose>;

// Connects `push` to the agent's socket; the test program ends when it cannot.
void Connect(void* push, const std::string& socket_path) {
  if (zmq_connect(push, ("ipc://" + socket_path).c_str()) != 0) {
    std::fprintf(stderr, "notifier: connect %s: %s\n", socket_path.c_str(),
                 zmq_strerror(zmq_errno()));
    std::abort();
  }
}

void PutInteger(std::vector<std::byte>& out, std::uint64_t value, std::size_t width,
                platform::ByteOrder order) {
  for (std::size_t i = 0; i < width; ++i) {
    // The shift picks the byte for position i: 0x0102 at width 2 goes out as 01 02 in big-endian
    // order (shifts 8, 0) and as 02 01 in little-endian order (0, 8).
    const std::size_t shift = 8 * (order.IsBigEndian() ? width - 1 - i : i);
    out.push_back(static_cast<std::byte>((value >> shift) & 0xFFU));
  }
}

}  // namespace

std::vector<std::byte> EncodeUTF16LE(std::string_view text) {
  std::vector<std::byte> out;
  const auto put_unit = [&](std::uint32_t unit) {
    out.push_back(static_cast<std::byte>(unit & 0xFFU));
    out.push_back(static_cast<std::byte>((unit >> 8U) & 0xFFU));
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask strips the length bits of the lead byte. For C3 A9, 0xC3 & 0x1F gives 3, and the
    // loop makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      code = (code << 6U) | (static_cast<unsigned char>(text[at + i]) & 0x3FU);
    }
    at += length;
    // Code points past 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, sent as the units
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      put_unit(0xD800 + (code >> 10U));
      put_unit(0xDC00 + (code & 0x3FFU));
    } else {
      put_unit(code);
    }
  }
  return out;
}

std::vector<std::byte> EncodeNotification(const Notification& notification,
                                          platform::ByteOrder order) {
  const std::vector<std::byte> name = EncodeUTF16LE(notification.Username);
  const std::vector<std::byte> password = EncodeUTF16LE(notification.Password);
  std::vector<std::byte> out{static_cast<std::byte>(notification.Lead)};
  PutInteger(out, static_cast<std::uint64_t>(notification.UnixMilli), 8, order);
  // The lengths count encoded bytes, not characters: "abc" gives 6. Two bytes hold at most 65535.
  PutInteger(out, name.size(), 2, order);
  PutInteger(out, password.size(), 2, order);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), password.begin(), password.end());
  return out;
}

struct Notifier::Sockets {
  // Destroyed in reverse: the socket is closed before its context ends.
  Context context{zmq_ctx_new()};
  Socket push{zmq_socket(context.get(), ZMQ_PUSH)};
};

Notifier::Notifier(const std::string& socket_path, std::chrono::milliseconds wait)
    : sockets_(std::make_unique<Sockets>()) {
  void* const push = sockets_->push.get();
  const int wait_ms = static_cast<int>(wait.count());
  zmq_setsockopt(push, ZMQ_SNDTIMEO, &wait_ms, sizeof(wait_ms));
  zmq_setsockopt(push, ZMQ_LINGER, &wait_ms, sizeof(wait_ms));
  Connect(push, socket_path);
}

Notifier::~Notifier() = default;

bool Notifier::Send(const std::vector<std::vector<std::byte>>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Each frame but the last carries ZMQ_SNDMORE, so the peer gets all of them as one message or
    // none.
    const int flags = i + 1 < frames.size() ? ZMQ_SNDMORE : 0;
    if (zmq_send(sockets_->push.get(), frames[i].data(), frames[i].size(), flags) < 0) {
      return false;
    }
  }
  return true;
}

bool Notifier::SendNotification(const Notification& notification, platform::ByteOrder order,
                                const std::vector<std::size_t>& split_at) {
  const std::vector<std::byte> bytes = EncodeNotification(notification, order);
  std::vector<std::vector<std::byte>> frames;
  std::size_t from = 0;
  // With split_at {1, 9} the frames are the lead byte, the time, and the rest. Offsets must not
  // pass the end of the bytes; a repeated one gives an empty frame.
  for (const std::size_t to : split_at) {
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
  return Send(frames);
}

struct IdleConnections::Sockets {
  Context context{zmq_ctx_new()};
  std::vector<Socket> pushes;  // closed before the context ends
};

IdleConnections::IdleConnections(const std::string& socket_path, std::size_t count)
    : sockets_(std::make_unique<Sockets>()) {
  // Room for them all: a context holds 1023 sockets unless told otherwise.
  zmq_ctx_set(sockets_->context.get(), ZMQ_MAX_SOCKETS, static_cast<int>(count) + 16);
  const int no_linger = 0;
  sockets_->pushes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Socket& push = sockets_->pushes.emplace_back(zmq_socket(sockets_->context.get(), ZMQ_PUSH));
    if (!push) {
      std::fprintf(stderr, "notifier: socket %zu: %s\n", i, zmq_strerror(zmq_errno()));
      std::abort();
    }
    zmq_setsockopt(push.get(), ZMQ_LINGER, &no_linger, sizeof(no_linger));
    Connect(push.get(), socket_path);
  }
}

IdleConnections::~IdleConnections() = default;

}  // namespace korva::support
