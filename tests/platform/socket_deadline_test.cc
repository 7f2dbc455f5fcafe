#include "platform/socket_deadline.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "platform/unique_fd.h"
#include "tests/support/bounded_thread.h"

namespace korva::platform {
namespace {

// Two connected stream sockets: the one watched and its peer, which never writes.
struct SocketPair {
  UniqueFd watched;
  UniqueFd peer;

  SocketPair() {
    std::array<int, 2> fds{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) == 0) {
      watched.Reset(fds[0]);
      peer.Reset(fds[1]);
    }
  }

  // Whether the watched socket still carries bytes from its peer.
  bool Open() const {
    char byte = 'x';
    char got = 0;
    return ::write(peer.Get(), &byte, 1) == 1 && ::read(watched.Get(), &got, 1) == 1 && got == 'x';
  }
};

// A read that would block for ever ends once the deadline passes, and only then.
TEST(SocketDeadlineTest, AReadBlockedPastTheDeadlineEndsAndIsTold) {
  SocketPair sockets;
  ASSERT_TRUE(sockets.watched);
  SocketDeadline deadline;
  deadline.Watch(sockets.watched.Get());

  // Disarmed in time, many times over: the socket is never touched.
  for (int call = 0; call < 1000; ++call) {
    deadline.Arm(kMinute);
    ASSERT_FALSE(deadline.Disarm());
  }
  EXPECT_TRUE(sockets.Open());

  constexpr Duration kLimit = kMillisecond * 50;
  ssize_t got = -2;
  std::chrono::steady_clock::duration took{};
  support::BoundedThread read(
      [&] {
        const auto start = std::chrono::steady_clock::now();
        deadline.Arm(kLimit);
        char byte = 0;
        got = ::read(sockets.watched.Get(), &byte, 1);
        took = std::chrono::steady_clock::now() - start;
      },
      [&] { ::shutdown(sockets.peer.Get(), SHUT_RDWR); });
  ASSERT_TRUE(read.Join(std::chrono::seconds(5))) << "the read is not cut short";
  EXPECT_TRUE(deadline.Disarm());
  EXPECT_EQ(got, 0);  // the end of the stream
  EXPECT_GE(took, kLimit.ToChrono());
  EXPECT_FALSE(sockets.Open());
}

// A deadline passed early by a cancel shuts the socket down at once, also one watched only after
// it passed (a dial that connects after the cancel); a disarmed deadline ignores the cancel.
TEST(SocketDeadlineTest, ExpireShutsTheSocketNowOrOnceItIsWatched) {
  SocketDeadline deadline;
  SocketPair ignored;
  deadline.Watch(ignored.watched.Get());
  deadline.Expire();
  EXPECT_FALSE(deadline.Disarm());
  EXPECT_TRUE(ignored.Open());

  deadline.Watch(-1);
  deadline.Arm(kMinute);
  deadline.Expire();
  SocketPair late;
  deadline.Watch(late.watched.Get());
  pollfd shut{.fd = late.watched.Get(), .events = POLLIN};
  ASSERT_EQ(::poll(&shut, 1, 5000), 1) << "the socket is not shut down";
  char byte = 0;
  EXPECT_EQ(::read(late.watched.Get(), &byte, 1), 0);
  EXPECT_TRUE(deadline.Disarm());
  EXPECT_TRUE(ignored.Open());
}

}  // namespace
}  // namespace korva::platform
