#include "support/trickling_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/unique_fd.h"

namespace korva::support {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in LoopbackAddress(int port) {
  return {.sin_family = AF_INET,
          .sin_port = htons(static_cast<std::uint16_t>(port)),
          .sin_addr = {.s_addr = htonl(INADDR_LOOPBACK)}};
}

platform::Error SystemError(std::string_view what) {
  return platform::Error::New(
      fmt::format("trickling relay: {}: {}", what, std::generic_category().message(errno)));
}

// One client's connection and its own to the upstream.
struct Pair {
  platform::UniqueFd client;
  platform::UniqueFd upstream;
  bool trickling = false;
  std::string pending;  // the upstream's bytes not yet handed to the client
  Clock::time_point next_byte{};
  bool upstream_ended = false;
  bool ended = false;

  // Whether bytes of the upstream wait for the client.
  bool Waiting() const { return !pending.empty(); }
};

}  // namespace

struct TricklingRelay::State {
  int upstream_port = 0;
  std::chrono::milliseconds pause{};
  platform::UniqueFd listener;
  platform::UniqueFd wake;  // an eventfd: the loop looks again at the pairs and the stop flag
  int port = 0;

  mutable std::mutex mutex;
  std::list<Pair> pairs;  // the loop's, under the mutex
  bool trickle_new = false;
  std::size_t accepted = 0;
  bool stopping = false;

  std::jthread loop;  // last: started once the rest is made, joined before it goes

  void Wake() const {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake.Get(), &one, sizeof(one)));
  }

  void Accept() {
    platform::UniqueFd client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
      return;
    }
    platform::UniqueFd upstream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = LoopbackAddress(upstream_port);
    if (!upstream || ::connect(upstream.Get(), reinterpret_cast<const sockaddr*>(&address),
                               sizeof(address)) != 0) {
      return;  // the client sees its connection closed
    }
    ++accepted;
    pairs.push_back(Pair{
        .client = std::move(client), .upstream = std::move(upstream), .trickling = trickle_new});
  }

  static void Forward(Pair& pair) {
    std::array<char, 16384> buffer{};
    const ssize_t got = ::read(pair.client.Get(), buffer.data(), buffer.size());
    if (got <= 0 || ::send(pair.upstream.Get(), buffer.data(), static_cast<std::size_t>(got),
                           MSG_NOSIGNAL) != got) {
      pair.ended = true;
    }
  }

  static void Collect(Pair& pair) {
    std::array<char, 16384> buffer{};
    const ssize_t got = ::read(pair.upstream.Get(), buffer.data(), buffer.size());
    if (got <= 0) {
      pair.upstream_ended = true;
    } else {
      pair.pending.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }

  void Deliver(Pair& pair, Clock::time_point now) const {
    if (!pair.Waiting() || (pair.trickling && now < pair.next_byte)) {
      return;
    }
    const std::size_t size = pair.trickling ? 1 : pair.pending.size();
    const ssize_t sent =
        ::send(pair.client.Get(), pair.pending.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      pair.ended = true;
      return;
    }
    pair.pending.erase(0, static_cast<std::size_t>(std::max<ssize_t>(sent, 0)));
    pair.next_byte = now + pause;
  }

  void Run() {
    for (;;) {
      std::vector<pollfd> polled{{.fd = listener.Get(), .events = POLLIN},
                                 {.fd = wake.Get(), .events = POLLIN}};
      int timeout_ms = -1;
      {
        const std::lock_guard lock(mutex);
        if (stopping) {
          return;
        }
        const Clock::time_point now = Clock::now();
        for (const Pair& pair : pairs) {
          short client_events = POLLIN;
          if (pair.Waiting()) {
            if (pair.trickling && now < pair.next_byte) {
              const int due_ms = static_cast<int>(
                  std::chrono::ceil<std::chrono::milliseconds>(pair.next_byte - now).count());
              timeout_ms = timeout_ms < 0 ? due_ms : std::min(timeout_ms, due_ms);
            } else {
              client_events |= POLLOUT;
            }
          }
          polled.push_back({.fd = pair.client.Get(), .events = client_events});
          polled.push_back(
              {.fd = pair.upstream_ended ? -1 : pair.upstream.Get(), .events = POLLIN});
        }
      }
      if (::poll(polled.data(), polled.size(), timeout_ms) < 0 && errno != EINTR) {
        return;
      }
      const std::lock_guard lock(mutex);
      if (polled[1].revents != 0) {
        std::uint64_t count = 0;
        static_cast<void>(::read(wake.Get(), &count, sizeof(count)));
      }
      // The pairs polled are the first ones of the list: those accepted below come after.
      auto pair = pairs.begin();
      for (std::size_t at = 2; at < polled.size(); at += 2, ++pair) {
        if ((polled[at].revents & ~POLLOUT) != 0) {
          Forward(*pair);
        }
        if (polled[at + 1].revents != 0) {
          Collect(*pair);
        }
      }
      if (polled[0].revents != 0) {
        Accept();
      }
      const Clock::time_point now = Clock::now();
      for (Pair& each : pairs) {
        Deliver(each, now);
      }
      pairs.remove_if(
          [](const Pair& each) { return each.ended || (each.upstream_ended && !each.Waiting()); });
    }
  }
};

platform::Result<std::unique_ptr<TricklingRelay>> TricklingRelay::Start(
    int upstream_port, std::chrono::milliseconds pause) {
  auto state = std::make_unique<State>();
  state->upstream_port = upstream_port;
  state->pause = pause;
  state->listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = LoopbackAddress(0);
  socklen_t size = sizeof(address);
  if (!state->listener ||
      ::bind(state->listener.Get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::listen(state->listener.Get(), 16) != 0 ||
      ::getsockname(state->listener.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return platform::Fail(SystemError("cannot listen on the loopback address"));
  }
  state->port = ntohs(address.sin_port);
  state->wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) {
    return platform::Fail(SystemError("cannot make an eventfd"));
  }
  State& running = *state;
  state->loop = std::jthread([&running] { running.Run(); });
  return std::unique_ptr<TricklingRelay>(new TricklingRelay(std::move(state)));
}

TricklingRelay::TricklingRelay(std::unique_ptr<State> state) : state_(std::move(state)) {}

TricklingRelay::~TricklingRelay() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->Wake();
  state_->loop.join();
}

int TricklingRelay::Port() const { return state_->port; }

void TricklingRelay::Trickle(Trickling which) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->trickle_new = which == Trickling::kAll;
    for (Pair& pair : state_->pairs) {
      pair.trickling = which != Trickling::kNone;
    }
  }
  state_->Wake();
}

std::size_t TricklingRelay::Connections() const {
  const std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

}  // namespace korva::support
