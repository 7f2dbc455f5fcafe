#include "queue/pull.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <zmq.h>

#include "log/event_log.h"
#include "message/password_data.h"
#include "platform/log/logger.h"
#include "platform/unique_fd.h"
#include "queue/socket_error.h"
#include "queue/socket_file.h"

namespace korva::queue {
namespace {

// Where the socket's monitor publishes its events; each queue has a ZeroMQ context of its own.
constexpr char kMonitorEndpoint[] = "inproc://korva-queue-monitor";
constexpr mode_t kSocketFileMode = 0600;
// Once the run is cancelled, the receiver still takes what reaches the socket until it has been
// quiet this long (or the drain limit has passed), so that a change the notifier has already
// handed over is not dropped.
constexpr std::chrono::milliseconds kDrainQuiet{50};
// No notification is larger: neither a frame nor a whole message may be.
constexpr std::size_t kMaxNotificationSize = message::kMaxMessageSize;

struct ContextTerm {
  void operator()(void* context) const { zmq_ctx_term(context); }
};
struct SocketClose {
  void operator()(void* socket) const { zmq_close(socket); }
};
using ZmqContext = std::unique_ptr<void, ContextTerm>;
using ZmqSocket = std::unique_ptr<void, SocketClose>;

class ZmqMessage {
 public:
  ZmqMessage() { zmq_msg_init(&message_); }
  ZmqMessage(const ZmqMessage&) = delete;
  ZmqMessage& operator=(const ZmqMessage&) = delete;
  ~ZmqMessage() { zmq_msg_close(&message_); }

  zmq_msg_t* Get() { return &message_; }
  Frame Bytes() {
    const auto* data = static_cast<const std::byte*>(zmq_msg_data(&message_));
    return {data, data + zmq_msg_size(&message_)};
  }
  bool More() { return zmq_msg_more(&message_) != 0; }

 private:
  zmq_msg_t message_{};
};

platform::Error LastZmqError(std::string_view operation) {
  return MakeSocketError(operation, zmq_errno());
}

bool IsTerminated(const platform::Error& error) {
  const auto* socket_error = error.As<SocketError>();
  return socket_error != nullptr && socket_error->Number == ETERM;
}

// Sets the process's file-mode mask for the life of the guard.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Binds and listens on the socket file at `path`, owner-only from the moment it exists, and
// hands the listening socket to `socket`. The bind is ours rather than ZeroMQ's, which would
// silently delete whatever file stands at the path: here a file in the way is reported as an
// address in use.
platform::Error BindIPC(void* socket, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return MakeSocketError(fmt::format("bind {}", path), ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) {
    return MakeSocketError("socket", errno);
  }
  {
    // The mask covers the moment the file is made; the process runs no other thread that
    // makes files while the queue binds (the recovery timer starts later).
    const ScopedUmask owner_only(0777 & ~kSocketFileMode);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return MakeSocketError(fmt::format("bind {}", path), errno);
    }
  }
  // The file is ours from here: it goes again unless ZeroMQ takes the socket.
  platform::Error error;
  const int fd = listener.Get();
  // A default access list on the folder may have widened what the mask allowed.
  if (::chmod(path.c_str(), kSocketFileMode) != 0) {
    error = MakeSocketError(fmt::format("chmod {}", path), errno);
  } else if (::listen(fd, SOMAXCONN) != 0) {
    error = MakeSocketError(fmt::format("listen {}", path), errno);
  } else if (zmq_setsockopt(socket, ZMQ_USE_FD, &fd, sizeof(fd)) != 0 ||
             zmq_bind(socket, ("ipc://" + path).c_str()) != 0) {
    error = LastZmqError(fmt::format("bind ipc://{}", path));
  }
  if (error) {
    ::unlink(path.c_str());
    return error;
  }
  listener.Release();  // ZeroMQ closes it with the socket
  return {};
}

// The endpoint that the socket listens on; empty when it has none.
std::string LastEndpoint(void* socket) {
  std::array<char, 1024> endpoint{};
  std::size_t size = endpoint.size();
  if (zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint.data(), &size) != 0) {
    return {};
  }
  return endpoint.data();
}

}  // namespace

struct Queue::Sockets {
  std::unique_ptr<SocketFile> file;  // first made, last gone: once the socket is closed
  ZmqContext context;
  ZmqSocket pull;
  ZmqSocket monitor;  // the pull socket's disconnect events
  platform::UniqueFd cancelled{
      ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // readable once cancelled
};

const platform::Error& EndOfStream() {
  static const platform::Error kEndOfStream = platform::Error::New("EOF");
  return kEndOfStream;
}

Queue::Queue(Key /*key*/, platform::Context context, const PullOptions& options,
             std::unique_ptr<Sockets> sockets)
    : context_(std::move(context)),
      drain_limit_(options.DrainLimit.ToChrono()),
      sockets_(std::move(sockets)) {
  const int cancelled = sockets_->cancelled.Get();
  // The receiver's poll wakes on the event, drains the socket and then ends.
  on_cancel_ = context_.OnCancel([this, cancelled] {
    cancelled_at_.store(Monotonic::now().time_since_epoch().count());
    const std::uint64_t one = 1;
    static_cast<void>(::write(cancelled, &one, sizeof(one)));
  });
  receiver_ = std::thread([this] { ReceiveLoop(); });
}

Queue::~Queue() {
  Stop();
  channel_.Close();  // a receiver waiting for room gives up
  receiver_.join();
  on_cancel_ = {};  // no cancellation may reach the context once it is gone
  sockets_.reset();
}

void Queue::Stop() { zmq_ctx_shutdown(sockets_->context.get()); }

platform::Error Queue::Terminated() const {
  platform::Error cancelled = context_.Err();
  return cancelled ? cancelled : MakeSocketError("receive", ETERM);
}

std::optional<platform::Result<Message>> Queue::TakeWaiting() {
  Message message;
  std::size_t frames = 0;
  std::size_t bytes = 0;
  for (;;) {
    ZmqMessage part;
    // Once the first frame is there, ZeroMQ holds the whole message.
    if (zmq_msg_recv(part.Get(), sockets_->pull.get(), ZMQ_DONTWAIT) < 0) {
      const int number = zmq_errno();
      if (number == ETERM) {
        return platform::Fail(Terminated());
      }
      if (frames == 0) {
        if (number == EAGAIN || number == EINTR) {
          return std::nullopt;
        }
        return platform::Fail(MakeSocketError("receive", number));
      }
      message.Err =
          platform::Error::Wrap("message cut short after " + std::to_string(frames) + " frames",
                                MakeSocketError("receive", number));
      return message;
    }
    ++frames;
    bytes += zmq_msg_size(part.Get());
    // The messaging layer bounds each frame; the whole message is bounded here, its frames let
    // go as soon as they are too many to be a notification.
    if (bytes <= kMaxNotificationSize) {
      message.Frames.push_back(part.Bytes());
    } else {
      message.Frames.clear();
    }
    if (!part.More()) {
      if (bytes > kMaxNotificationSize) {
        message.Err = platform::Error::New(
            fmt::format("message of {} bytes in {} frames is larger than a notification can be "
                        "({} bytes)",
                        bytes, frames, kMaxNotificationSize));
      }
      return message;
    }
  }
}

platform::Result<Message> Queue::ReceiveOne() {
  for (;;) {
    // While changes stream in, the next message is mostly waiting already, and is taken without
    // the poll, which would cost more than taking it. The poll comes whenever none is waiting
    // and then watches the cancellation (seen at once here too) and the peers' departures.
    if (!draining_ && !context_.Cancelled()) {
      if (std::optional<platform::Result<Message>> waiting = TakeWaiting()) {
        return *std::move(waiting);
      }
    }
    std::array<zmq_pollitem_t, 3> items{{{sockets_->pull.get(), 0, ZMQ_POLLIN, 0},
                                         {sockets_->monitor.get(), 0, ZMQ_POLLIN, 0},
                                         {nullptr, sockets_->cancelled.Get(), ZMQ_POLLIN, 0}}};
    // Once cancelled, only the pull socket is watched, until it stays quiet or the drain ends.
    long timeout = -1;
    if (draining_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(drain_end_ - Monotonic::now());
      if (left <= std::chrono::milliseconds::zero()) {
        return platform::Fail(Terminated());  // a notifier that keeps sending: the stop goes on
      }
      timeout = std::min(left, kDrainQuiet).count();
    }
    const int watched = draining_ ? 1 : static_cast<int>(items.size());
    const int ready = zmq_poll(items.data(), watched, timeout);
    if (ready == 0) {
      return platform::Fail(Terminated());  // drained, or the drain limit reached
    }
    if (ready < 0) {
      if (zmq_errno() == EINTR) {
        continue;  // a signal, not a failure of the socket
      }
      if (zmq_errno() == ETERM) {
        return platform::Fail(Terminated());
      }
      return platform::Fail(LastZmqError("poll"));
    }
    if (!draining_ && (items[2].revents & ZMQ_POLLIN) != 0) {
      draining_ = true;
      drain_end_ = Monotonic::time_point(Monotonic::duration(cancelled_at_.load())) + drain_limit_;
      continue;
    }
    if (!draining_ && (items[1].revents & ZMQ_POLLIN) != 0) {
      // A monitor event is two frames: the event number and value, then the peer's address.
      ZmqMessage event;
      ZmqMessage address;
      if (zmq_msg_recv(event.Get(), sockets_->monitor.get(), 0) >= 0 &&
          zmq_msg_recv(address.Get(), sockets_->monitor.get(), 0) >= 0) {
        std::uint16_t number = 0;
        if (zmq_msg_size(event.Get()) >= sizeof(number)) {
          std::memcpy(&number, zmq_msg_data(event.Get()), sizeof(number));
        }
        if (number == ZMQ_EVENT_DISCONNECTED) {
          return platform::Fail(EndOfStream());
        }
      } else if (zmq_errno() == ETERM) {
        return platform::Fail(Terminated());
      }
    }
    if ((items[0].revents & ZMQ_POLLIN) == 0) {
      continue;
    }
    if (std::optional<platform::Result<Message>> waiting = TakeWaiting()) {
      return *std::move(waiting);
    }
  }
}

void Queue::ReceiveLoop() {
  for (;;) {
    platform::log::Debug("waiting messages ...");
    platform::Result<Message> message = ReceiveOne();
    if (!message) {
      const platform::Error& error = message.error();
      if (error.Is(platform::Canceled()) || IsTerminated(error)) {
        platform::log::Debug("start the termination process", platform::log::Err(error));
        break;
      }
      if (error.Is(EndOfStream())) {
        platform::log::Debug("got EOF");
        continue;
      }
      log::Error("failed to recieve", platform::log::Err(error));
      continue;
    }
    if (!channel_.Send(std::move(*message))) {
      break;  // the Queue is going and nobody reads any more
    }
  }
  platform::log::Debug("pull queue is closing ...");
  zmq_socket_monitor(sockets_->pull.get(), nullptr, 0);
  sockets_->monitor.reset();
  sockets_->pull.reset();
  channel_.Close();
  platform::log::Info("completed pull queue");
}

platform::Result<std::unique_ptr<Queue>> Pull(const platform::Context& context,
                                              const config::Agent& settings,
                                              const PullOptions& options) {
  auto sockets = std::make_unique<Queue::Sockets>();
  platform::Result<std::unique_ptr<SocketFile>> file =
      SocketFile::Claim(settings.SocketPath.String());
  if (!file) {
    return platform::Fail(platform::Error::Wrap("failed to lock socket", file.error()));
  }
  sockets->file = std::move(*file);
  sockets->context.reset(zmq_ctx_new());
  if (!sockets->context) {
    return platform::Fail(platform::Error::Wrap("failed to listen", LastZmqError("context")));
  }
  sockets->pull.reset(zmq_socket(sockets->context.get(), ZMQ_PULL));
  if (!sockets->pull ||
      zmq_socket_monitor(sockets->pull.get(), kMonitorEndpoint, ZMQ_EVENT_DISCONNECTED) != 0) {
    return platform::Fail(platform::Error::Wrap("failed to listen", LastZmqError("socket")));
  }
  sockets->monitor.reset(zmq_socket(sockets->context.get(), ZMQ_PAIR));
  if (!sockets->monitor || zmq_connect(sockets->monitor.get(), kMonitorEndpoint) != 0) {
    return platform::Fail(platform::Error::Wrap("failed to listen", LastZmqError("monitor")));
  }
  const int no_linger = 0;
  zmq_setsockopt(sockets->monitor.get(), ZMQ_LINGER, &no_linger, sizeof(no_linger));
  // A peer that sends a frame larger than any notification is disconnected before the frame
  // takes any memory.
  const std::int64_t max_frame = kMaxNotificationSize;
  if (zmq_setsockopt(sockets->pull.get(), ZMQ_MAXMSGSIZE, &max_frame, sizeof(max_frame)) != 0) {
    return platform::Fail(platform::Error::Wrap("failed to listen", LastZmqError("socket")));
  }

  SocketFile& socket_file = *sockets->file;
  const std::string& path = socket_file.Path();
  if (platform::Error error = BindIPC(sockets->pull.get(), path)) {
    if (!isAddressInUse(error)) {
      return platform::Fail(platform::Error::Wrap("failed to listen", error));
    }
    // A socket file left behind by an earlier run.
    if (platform::Error left = socket_file.RemoveLeftover()) {
      return platform::Fail(platform::Error::Wrap("failed to unlink socket", left));
    }
    platform::log::Debug("unlinked socket file");
    if (platform::Error again = BindIPC(sockets->pull.get(), path)) {
      return platform::Fail(platform::Error::Wrap("failed to listen after unlink socket", again));
    }
  }
  if (platform::Error error = socket_file.Own()) {
    return platform::Fail(platform::Error::Wrap("failed to listen", error));
  }
  if (LastEndpoint(sockets->pull.get()).empty()) {
    return platform::Fail(platform::Error::New("listener with nil addr"));
  }
  return std::make_unique<Queue>(Queue::Key(), context, options, std::move(sockets));
}

}  // namespace korva::queue
