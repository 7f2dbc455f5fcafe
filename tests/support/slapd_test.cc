#include "support/slapd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/unique_fd.h"

namespace korva::support {
namespace {

using ::testing::StartsWith;

sockaddr_in Loopback(int port) {
  return {.sin_family = AF_INET,
          .sin_port = htons(static_cast<uint16_t>(port)),
          .sin_addr = {.s_addr = htonl(INADDR_LOOPBACK)}};
}

// The errno of `call` (::connect or ::bind) on a fresh socket and 127.0.0.1:`port`; 0 when it
// succeeds.
int CallError(decltype(::connect)* call, int port) {
  const platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(port);
  return call(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0
                                                                                           : errno;
}

// The errno of a connect to 127.0.0.1:`port`; 0 when it is taken.
int ConnectError(int port) { return CallError(::connect, port); }

// The errno of a bind to 127.0.0.1:`port` without SO_REUSEADDR, as a test program choosing a
// port for its own server tries it; 0 when the port could be taken.
int BindError(int port) { return CallError(::bind, port); }

// Two directories of test programs running side by side never share a port, also while one
// is stopped: then its ports refuse connections, as in an outage, and stay its own until it is
// started again on them.
TEST(SlapdTest, HoldsItsPortsThroughAnOutage) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const int ports[] = {(*slapd)->LdapPort(), (*slapd)->LdapsPort()};
  for (const int port : ports) {
    EXPECT_EQ(ConnectError(port), 0) << port;
    EXPECT_EQ(BindError(port), EADDRINUSE) << port;
  }

  (*slapd)->Stop();
  for (const int port : ports) {
    EXPECT_EQ(ConnectError(port), ECONNREFUSED) << port;
    EXPECT_EQ(BindError(port), EADDRINUSE) << port;
  }
  EXPECT_THAT((*slapd)->Pause().Text(), StartsWith("slapd does not run"));

  const platform::Error started = (*slapd)->Start();
  ASSERT_FALSE(started) << started.Text();
  for (const int port : ports) {
    EXPECT_EQ(ConnectError(port), 0) << port;
  }
}

// A paused directory still takes connections (the kernel does) and still runs.
TEST(SlapdTest, PauseAndResumeWaitUntilTheServerHasStoppedOrGoesOn) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const platform::Error paused = (*slapd)->Pause();
  ASSERT_FALSE(paused) << paused.Text();
  EXPECT_EQ(ConnectError((*slapd)->LdapPort()), 0);
  EXPECT_TRUE((*slapd)->Running());
  const platform::Error resumed = (*slapd)->Resume();
  ASSERT_FALSE(resumed) << resumed.Text();
  EXPECT_TRUE((*slapd)->Running());
}

}  // namespace
}  // namespace korva::support
