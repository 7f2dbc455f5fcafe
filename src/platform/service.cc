/*
 * Runs a handler as a systemd service: its state goes out as datagrams on the notification socket,
 * and SIGTERM comes in as a stop request. Run connects the socket and starts the signal watch
 * before it makes a thread, so a failure there can simply return. One thread then turns caught
 * signals into requests on a channel, while another runs the handler, which takes them from that
 * channel through its control. Once the handler returns, the watch and the channel are shut so
 * that the signal thread can be joined, and the stopped state is sent last.
 */
#include "platform/service.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/channel.h"
#include "platform/signals.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace korva::platform {
namespace {

// A datagram socket to systemd's notification address ("/path" or "@abstract").
class Notifier {
 public:
  static Result<Notifier> Connect(const std::string& address) {
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    // The address must be shorter than sun_path, which leaves room for a closing zero byte after a
    // path.
    if (address.empty() || address.size() >= sizeof(peer.sun_path) ||
        (address.front() != '/' && address.front() != '@')) {
      return Fail(Error::New(fmt::format("invalid notification socket \"{}\"", address)));
    }
    std::memcpy(peer.sun_path, address.data(), address.size());
    if (address.front() == '@') {
      peer.sun_path[0] = '\0';  // an abstract address
    }
    UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) {
      return Fail(SystemError("failed to open notification socket", errno));
    }
    // The length counts just the address bytes, because zeros after an abstract name would become
    // part of it: "@abc" is 4 bytes, so with sun_path at offset 2 the length is 6.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
      return Fail(SystemError("failed to connect notification socket",
                              fmt::format("\"{}\"", address), errno));
    }
    return Notifier(std::move(socket));
  }

  // Each call sends one datagram. The result is dropped, so a failed notification does not disturb
  // the service.
  void Send(std::string_view state) const {
    static_cast<void>(::send(socket_.Get(), state.data(), state.size(), MSG_NOSIGNAL));
  }

 private:
  explicit Notifier(UniqueFd socket) : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

class SystemdControl final : public ServiceControl {
 public:
  SystemdControl(const Notifier& notifier, Channel<ServiceCommand>& requests)
      : notifier_(notifier), requests_(requests) {}

  std::optional<ServiceCommand> NextRequest() override { return requests_.Receive(); }

  // Only the state and, for a stopped service, the exit code are sent; the accepts_ fields are not
  // used here.
  void Report(const ServiceStatus& status) override {
    switch (status.state) {
      case ServiceState::kRunning:
        notifier_.Send("READY=1\nSTATUS=running");
        return;
      case ServiceState::kStopPending:
        notifier_.Send("STOPPING=1\nSTATUS=stopping");
        return;
      case ServiceState::kStartPending:
        notifier_.Send("STATUS=starting");
        return;
      case ServiceState::kStopped:
        notifier_.Send(fmt::format("STATUS=stopped\nEXIT_STATUS={}", status.exit_code));
        return;
    }
  }

 private:
  const Notifier& notifier_;
  Channel<ServiceCommand>& requests_;
};

class SystemdServiceHost final : public ServiceHost {
 public:
  explicit SystemdServiceHost(std::optional<std::string> notify_socket)
      : notify_socket_(std::move(notify_socket)) {}

  Result<bool> IsService() override { return !Address().empty(); }

  Error Run(std::string_view name, ServiceHandler handler) override {
    const std::string address = Address();
    if (address.empty()) {
      return Error::New(fmt::format("service {} was not started by the service manager", name));
    }
    Result<Notifier> notifier = Notifier::Connect(address);
    if (!notifier) {
      return notifier.error();
    }
    Result<std::unique_ptr<SignalWatch>> terminate = SignalWatch::Start({SIGTERM});
    if (!terminate) {
      return terminate.error();
    }

    Channel<ServiceCommand> requests(16);
    // The loop ends when the watch is stopped and Wait returns nullopt. The thread borrows the
    // watch and the channel, so it must be joined before either goes.
    std::thread stop_requests([&requests, watch = terminate->get()] {
      while (watch->Wait()) {
        requests.Send(ServiceCommand::kStop);
      }
    });
    ServiceExit exit;
    // The handler's result is written on this thread and read only after the join, so it needs no
    // lock.
    std::thread service([&] {
      SystemdControl control(*notifier, requests);
      exit = handler(control);
    });
    service.join();
    (*terminate)->Stop();
    // Closed before the join: requests that the handler left unread may fill the channel, and
    // a Send blocked on it returns only once the channel is closed.
    requests.Close();
    stop_requests.join();
    SystemdControl(*notifier, requests)
        .Report({.state = ServiceState::kStopped, .exit_code = exit.exit_code});
    return {};
  }

 private:
  // A given address wins over the environment, even an empty one, which then means that this is no
  // service.
  std::string Address() const {
    if (notify_socket_) {
      return *notify_socket_;
    }
    // No thread of this program changes its environment.
    const char* from_environment = std::getenv("NOTIFY_SOCKET");  // NOLINT(concurrency-mt-unsafe)
    return from_environment == nullptr ? std::string() : std::string(from_environment);
  }

  std::optional<std::string> notify_socket_;
};

}  // namespace

std::unique_ptr<ServiceHost> NewSystemdServiceHost(std::optional<std::string> notify_socket) {
  return std::make_unique<SystemdServiceHost>(std::move(notify_socket));
}

}  // namespace korva::platform
