#include "queue/socket_error.h"

#include <cerrno>

#include <fmt/format.h>
#include <zmq.h>

namespace korva::queue {

platform::Error MakeSocketError(std::string_view operation, int number) {
  // zmq_strerror knows the system's numbers and ZeroMQ's own (ETERM and its kin).
  return platform::Error::Make(SocketError{.Number = number},
                               fmt::format("{}: {}", operation, zmq_strerror(number)));
}

bool isAddressInUse(const platform::Error& error) {
  const auto* socket_error = error.As<SocketError>();
  return socket_error != nullptr &&
         (socket_error->Number == EADDRINUSE || socket_error->Number == kWSAAddressInUse);
}

}  // namespace korva::queue
