// ServiceHost: runs a program under the system's service manager, or tells that it was not
// started by one.
//
// A service handler takes the manager's change requests one at a time and reports its state
// (Running with the requests it accepts, then StopPending); when the handler returns, the host
// reports Stopped with the handler's exit code. The systemd backend counts a process as a
// service when systemd gave it a notification socket (NOTIFY_SOCKET), reports Running as
// READY=1 and StopPending as STOPPING=1, and delivers SIGTERM, systemd's way to stop a unit, as
// a Stop request.
//
// IsService and Run are called from the main thread; the handler runs on a thread of the host,
// and the ServiceControl it is given is for that thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::platform {

enum class ServiceCommand : std::uint32_t {
  kStop = 1,
  kPause = 2,
  kContinue = 3,
  kInterrogate = 4,
  kShutdown = 5,
};

enum class ServiceState { kStopped, kStartPending, kStopPending, kRunning };

struct ServiceStatus {
  ServiceState state = ServiceState::kStopped;
  bool accepts_stop = false;
  bool accepts_shutdown = false;
  std::uint32_t exit_code = 0;
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // The next change request; nullopt when no more can come.
  virtual std::optional<ServiceCommand> NextRequest() = 0;
  virtual void Report(const ServiceStatus& status) = 0;
};

struct ServiceExit {
  bool service_specific = false;
  std::uint32_t exit_code = 0;
};

using ServiceHandler = std::function<ServiceExit(ServiceControl& control)>;

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Whether the service manager started this process.
  virtual Result<bool> IsService() = 0;
  // Runs `handler` as the service `name` until it returns.
  virtual Error Run(std::string_view name, ServiceHandler handler) = 0;
};

// The systemd backend, with the notification socket taken from NOTIFY_SOCKET, or the one given.
std::unique_ptr<ServiceHost> NewSystemdServiceHost(
    std::optional<std::string> notify_socket = std::nullopt);

}  // namespace korva::platform
