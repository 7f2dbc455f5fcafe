// The notification queue: the agent's only inlet. `Pull` binds a ZeroMQ PULL socket on
// "ipc://" + the socket path, starts one receiver thread, and hands back the Queue from which
// the message loop takes the notifier's messages one at a time, frames and all.
//
// The socket file is made owner-only (mode 0600): only processes of the agent's own account
// can connect and hand it a password change. One queue at a time binds a path: it holds the
// lock "<socket path>.lock" beside the socket while it lives, and deletes its own socket file,
// and no other, when it goes. A socket file left behind by an earlier run is deleted and the
// bind tried once more; anything else at the path stops the bind.
//
// Nothing larger than a notification can be (`message::kMaxMessageSize`) is taken: a peer that
// sends a larger frame is disconnected by the messaging layer, and a message whose frames add up
// to more is handed on with an error of its own and no frames.
//
// The receiver moves messages into a channel of at most kChannelCapacity messages, waiting
// while it is full. It stops when the context given to `Pull` is cancelled (or the Queue is
// dropped): once cancelled it still takes every message that reaches the socket until the
// socket has been quiet for a moment (a change the notifier handed over is never dropped), or
// at most until the drain limit has passed since the cancellation (a notifier that keeps
// sending does not hold a stop for ever), then it closes the socket and then the channel, and
// the messages in the channel stay readable. Each peer that disconnects is logged at Debug as
// "got EOF".
//
// Threads: `Pull` on the agent thread; `Receive` by one reader (the message loop); the
// receiver thread is the channel's only sender. The caller makes the socket's folder first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "config/agent.h"
#include "platform/channel.h"
#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "queue/message.h"

namespace korva::queue {

inline constexpr std::size_t kChannelCapacity = 8192;

struct PullOptions {
  // How long after the cancellation the receiver takes messages at most, measured in real
  // (monotonic) time.
  platform::Duration DrainLimit = platform::kSecond * 2;
};

class Queue {
  struct Sockets;
  // Only `Pull` makes queues.
  class Key {
    friend platform::Result<std::unique_ptr<Queue>> Pull(const platform::Context& context,
                                                         const config::Agent& settings,
                                                         const PullOptions& options);
    Key() = default;
  };

 public:
  Queue(Key key, platform::Context context, const PullOptions& options,
        std::unique_ptr<Sockets> sockets);
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  // Stops the receiver if the context has not, waits for it to end, then deletes the socket
  // file and releases the path.
  ~Queue();

  // The next message, waiting for one; nullopt once the receiver has closed the channel and
  // every message in it has been taken.
  std::optional<Message> Receive() { return channel_.Receive(); }

 private:
  friend platform::Result<std::unique_ptr<Queue>> Pull(const platform::Context& context,
                                                       const config::Agent& settings,
                                                       const PullOptions& options);

  void ReceiveLoop();
  // One message, or the error of the receive: the context's cancellation once it is stopped,
  // EndOfStream() when a peer went away, or the messaging layer's failure.
  platform::Result<Message> ReceiveOne();
  // The message that the pull socket holds, if it holds one, without waiting.
  std::optional<platform::Result<Message>> TakeWaiting();
  // The error of a receive that ends the receiver: the cancellation, or the stopped socket's.
  platform::Error Terminated() const;
  void Stop();

  using Monotonic = std::chrono::steady_clock;

  platform::Context context_;
  std::chrono::nanoseconds drain_limit_;
  std::unique_ptr<Sockets> sockets_;
  platform::Channel<Message> channel_{kChannelCapacity};
  // When the cancellation came, in nanoseconds of the monotonic clock; written before the
  // receiver's poll is woken.
  std::atomic<Monotonic::rep> cancelled_at_{0};
  platform::CancelCallback on_cancel_;
  bool draining_ = false;            // the receiver's own: cancelled, taking what is left
  Monotonic::time_point drain_end_;  // the receiver's own: when it stops taking
  std::thread receiver_;
};

// The error of a receive that met a peer's end of stream.
const platform::Error& EndOfStream();

// Binds the socket, starts the receiver and returns the queue. Errors: "failed to lock socket:
// %w", "failed to listen: %w", "failed to unlink socket: %w", "failed to listen after unlink
// socket: %w", "listener with nil addr".
platform::Result<std::unique_ptr<Queue>> Pull(const platform::Context& context,
                                              const config::Agent& settings,
                                              const PullOptions& options = {});

}  // namespace korva::queue
