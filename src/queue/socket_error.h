// SocketError: the error kind of a failed socket call, carrying the system's error number, so
// that callers can tell an address already in use from every other failure.
//
// Plain values and pure functions; any thread.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace korva::queue {

struct SocketError {
  int Number = 0;
};

// The Windows Sockets error number of an address already in use (WSAEADDRINUSE).
inline constexpr int kWSAAddressInUse = 10048;

// An error of kind SocketError: "<operation>: <the system's text for number>".
platform::Error MakeSocketError(std::string_view operation, int number);

// Whether `error`, or a cause that it wraps, is a SocketError of EADDRINUSE or of
// WSAEADDRINUSE.
bool isAddressInUse(const platform::Error& error);

}  // namespace korva::queue
