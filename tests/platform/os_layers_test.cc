/*
 * Checks the layers next to the operating system with real threads, signals and sockets: a bounded
 * channel, a signal watch, the event sinks and a service host that reports over a Unix datagram
 * socket. Signal handling belongs to the whole process, so a watch has to be released before
 * another can take the same signal. In the service tests the handler works inside Run, and its
 * reports wait in the NotifySocket until the test reads them afterwards.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/channel.h"
#include "platform/event_log.h"
#include "platform/service.h"
#include "platform/signals.h"
#include "tests/support/recording_event_sink.h"

namespace korva::platform {
namespace {

using support::RecordedEvent;
using support::RecordingEventSink;
using ::testing::ElementsAre;

TEST(ChannelTest, HandsOverInOrderAndDrainsAfterClose) {
  // With two slots for 100 values the producer depends on the receiver making room. Receive yields
  // nothing only once the channel is closed and drained, which is what ends the loop below.
  Channel<int> channel(2);
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(channel.Send(i));  // blocks while the two slots are taken
    }
    channel.Close();
  });
  std::vector<int> received;
  while (std::optional<int> value = channel.Receive()) {
    received.push_back(*value);
  }
  // A std::thread that is destroyed while still joinable ends the program, so the join comes
  // before any assertion that could leave the test.
  producer.join();
  ASSERT_EQ(received.size(), 100U);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
  }
  EXPECT_FALSE(channel.Send(1)) << "a closed channel takes nothing more";
}

TEST(ChannelTest, TrySendRefusesWhenFull) {
  Channel<int> signal(1);
  EXPECT_TRUE(signal.TrySend(1));
  EXPECT_FALSE(signal.TrySend(2));
  EXPECT_EQ(signal.Receive(), 1);
}

TEST(SignalWatchTest, CatchesItsSignalsUntilStopped) {
  Result<std::unique_ptr<SignalWatch>> watch = SignalWatch::Start({SIGHUP, SIGUSR1});
  ASSERT_TRUE(watch.has_value()) << watch.error().Text();
  // The sets differ, but SIGUSR1 is in both, and one shared signal is enough for a refusal while
  // the first watch lives.
  EXPECT_FALSE(SignalWatch::Start({SIGUSR1}).has_value()) << "one watch per signal";

  // The default action of SIGUSR1 and of SIGHUP would end the test process; the watch has to be in
  // place before either is raised. Waiting after each raise keeps the order certain.
  ASSERT_EQ(::raise(SIGUSR1), 0);
  EXPECT_EQ((*watch)->Wait(), SIGUSR1);
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_EQ((*watch)->Wait(), SIGHUP);

  // Stop may come before or during Wait, as the threads are not ordered; Wait has to return
  // nothing in both cases.
  std::thread stopper([&] { (*watch)->Stop(); });
  EXPECT_EQ((*watch)->Wait(), std::nullopt);
  stopper.join();
  watch->reset();
  EXPECT_TRUE(SignalWatch::Start({SIGUSR1}).has_value()) << "released for the next watch";
}

TEST(EventSinkTest, RecordsEventsAndOpensTheSystemLogOnce) {
  RecordingEventSink sink;
  EXPECT_FALSE(sink.Report(EventType::kWarning, 2, 0x8000006F, "removed path=/x"));
  EXPECT_THAT(sink.Events(),
              ElementsAre(RecordedEvent{EventType::kWarning, 2, 0x8000006F, "removed path=/x"}));

  Result<std::shared_ptr<EventSink>> system = OpenSystemEventSource("korva-test");
  ASSERT_TRUE(system.has_value()) << system.error().Text();
  // The first source is still held here, and another name does not make a second one possible.
  EXPECT_FALSE(OpenSystemEventSource("again").has_value());
  // The message holds printf conversions, %n among them. It must be logged as data: taken as a
  // format, it would read arguments nobody passed.
  EXPECT_FALSE((*system)->Report(EventType::kError, 2, 0xC000006E, "100% %s %n not a format"));
}

// A notification socket of the test's own, which collects what the service host reports.
class NotifySocket {
 public:
  // The process id keeps test processes that run side by side apart. A file left at the path is
  // removed first, because bind fails on a path that exists.
  NotifySocket() {
    path_ = std::filesystem::temp_directory_path() / fmt::format("korva-notify-{}", ::getpid());
    std::filesystem::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed address supplies the
    // terminator.
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  ~NotifySocket() {
    ::close(fd_);
    // Closing a Unix socket leaves its file behind, so it is removed separately.
    std::filesystem::remove(path_);
  }
  std::string Path() const { return path_.string(); }
  // Blocks until a datagram arrives and returns exactly one, so each call is one notification.
  // Anything past 512 bytes would be cut, and a failed read gives an empty string.
  std::string Next() const {
    std::string buffer(512, '\0');
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buffer;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

TEST(ServiceHostTest, ReportsStatesAndDeliversTerminateAsStop) {
  NotifySocket notify;
  const std::unique_ptr<ServiceHost> host = NewSystemdServiceHost(notify.Path());
  EXPECT_TRUE(host->IsService().value());
  // An empty socket path means that the process does not run as a service.
  EXPECT_FALSE(NewSystemdServiceHost("")->IsService().value());

  std::vector<ServiceCommand> seen;
  const Error error = host->Run("KORVA-ADTollvane", [&](ServiceControl& control) {
    control.Report(
        {.state = ServiceState::kRunning, .accepts_stop = true, .accepts_shutdown = true});
    // The signal goes to the test process itself, which survives only because the host catches
    // SIGTERM and turns it into a kStop request.
    EXPECT_EQ(::kill(::getpid(), SIGTERM), 0);
    while (std::optional<ServiceCommand> request = control.NextRequest()) {
      seen.push_back(*request);
      if (*request == ServiceCommand::kStop) {
        break;
      }
    }
    control.Report({.state = ServiceState::kStopPending});
    return ServiceExit{};
  });
  EXPECT_FALSE(error) << error.Text();
  EXPECT_THAT(seen, ElementsAre(ServiceCommand::kStop));
  EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=running");
  EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=stopping");
  // The handler reported only two states; this third message comes from Run after the handler
  // returned, with the status of a default ServiceExit.
  EXPECT_EQ(notify.Next(), "STATUS=stopped\nEXIT_STATUS=0");
}

TEST(ServiceHostTest, EndsWhenTheHandlerLeavesManyStopRequestsUnread) {
  NotifySocket notify;
  const std::unique_ptr<ServiceHost> host = NewSystemdServiceHost(notify.Path());
  const Error error = host->Run("KORVA-ADTollvane", [&](ServiceControl& control) {
    control.Report({.state = ServiceState::kRunning, .accepts_stop = true});
    // More terminate signals than the host queues as requests, none of them read.
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(::raise(SIGTERM), 0);
    }
    control.Report({.state = ServiceState::kStopPending});
    return ServiceExit{};
  });
  // Reaching this line is the main point: a host that waited for room in its request queue would
  // never return from Run.
  EXPECT_FALSE(error) << error.Text();
  EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=running");
  EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=stopping");
  EXPECT_EQ(notify.Next(), "STATUS=stopped\nEXIT_STATUS=0");
}

}  // namespace
}  // namespace korva::platform
