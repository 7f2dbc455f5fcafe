// TricklingRelay: a TCP relay on the loopback address between the clients of a test and an
// upstream port (the test's slapd). What a client sends goes on to the upstream at once; what
// the upstream answers comes back at full speed or, on a trickling connection, one byte at a
// time, a fixed pause apart, for as long as the connection lasts: a directory whose bytes keep
// coming, each soon after the last, yet too slowly for an operation to end in its time.
//
// `Trickle` picks the connections that trickle: none, those open now (those made later pass at
// full speed), or every one, those made later included. Each accepted connection is counted.
//
// One thread of the relay's own serves every connection. The owner's calls may come from any
// thread. The relay closes every connection when it goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/error.h"

namespace korva::support {

enum class Trickling { kNone, kOpenConnections, kAll };

class TricklingRelay {
 public:
  // Listens on a free loopback port and relays each connection to 127.0.0.1:`upstream_port`;
  // a trickling connection gets a byte every `pause`.
  static platform::Result<std::unique_ptr<TricklingRelay>> Start(int upstream_port,
                                                                 std::chrono::milliseconds pause);

  TricklingRelay(const TricklingRelay&) = delete;
  TricklingRelay& operator=(const TricklingRelay&) = delete;
  ~TricklingRelay();

  int Port() const;
  void Trickle(Trickling which);
  // The connections accepted so far.
  std::size_t Connections() const;

 private:
  struct State;
  explicit TricklingRelay(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace korva::support
