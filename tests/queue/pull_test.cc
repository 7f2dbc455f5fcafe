#include "queue/pull.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message/password_data.h"
#include "platform/unique_fd.h"
#include "queue/socket_error.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/notifier.h"
#include "support/temp_dir.h"
#include "tests/support/bounded_thread.h"

namespace korva::queue {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Puts the frames back into one byte string, because a notification may be cut at any byte and the
// cuts carry no meaning. A message without frames gives an empty vector.
std::vector<std::byte> Joined(const Message& message) {
  std::vector<std::byte> bytes;
  for (const Frame& frame : message.Frames) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

// The answer must come from the error's number, even below a Wrap, and not from its text: an error
// made from the very words of EADDRINUSE counts as false. An empty error is a valid argument and
// gives false too.
TEST(IsAddressInUseTest, KnowsBothErrorNumbersThroughWrapping) {
  const struct {
    platform::Error error;
    bool in_use;
  } cases[] = {
      {MakeSocketError("bind /run/a.sock", EADDRINUSE), true},
      {MakeSocketError("bind", kWSAAddressInUse), true},
      {platform::Error::Wrap("failed to listen", MakeSocketError("bind", EADDRINUSE)), true},
      {MakeSocketError("bind", ENOENT), false},
      {MakeSocketError("bind", EACCES), false},
      {platform::Error::New("Address already in use"), false},  // the words are not the kind
      {platform::Error(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAddressInUse(c.error), c.in_use) << c.error.Text();
  }
}

class PullTest : public ::testing::Test {
 protected:
  PullTest() { settings_.SocketPath.Value = socket_path_; }
  // Cancels on the way out, so that a context is not left open by a test that never calls cancel_
  // itself.
  ~PullTest() override { cancel_(); }

  // Gives nullptr after a failed Pull, as a fatal gtest assertion cannot be used in a function
  // that returns a value. Callers that go on to use the queue therefore assert that it is not
  // null. The error text is read only when the expectation fails.
  std::unique_ptr<Queue> MustPull(const PullOptions& options = {}) {
    platform::Result<std::unique_ptr<Queue>> queue = Pull(context_, settings_, options);
    EXPECT_TRUE(queue.has_value()) << queue.error().Text();
    return queue ? std::move(*queue) : nullptr;
  }

  void KeepsSendingThroughTheStop(std::chrono::milliseconds pause);

  // Counts log messages that equal the text in full. Each call takes a new list of the messages,
  // so it can be polled from Eventually while the receiver is still logging.
  std::size_t Count(const std::string& message) const {
    const std::vector<std::string> messages = logs_.Messages();
    return static_cast<std::size_t>(std::ranges::count(messages, message));
  }

  support::LogCapture logs_;
  support::TempDir folder_{"korva-queue"};
  std::string socket_path_ = folder_.File("agent.sock");
  config::Agent settings_;
  std::pair<platform::Context, platform::CancelFunc> run_ =
      platform::Context::Background().WithCancel();
  platform::Context& context_ = run_.first;
  platform::CancelFunc& cancel_ = run_.second;
};

TEST_F(PullTest, DeliversEachMessageWithItsFramesInEitherByteOrder) {
  const std::unique_ptr<Queue> queue = MustPull();
  ASSERT_NE(queue, nullptr);
  support::Notifier notifier(socket_path_);
  // The password mixes one-, two- and four-byte UTF-8 characters, 9 bytes in all, so a length
  // counted in characters instead of bytes would show up in the decoded text.
  const support::Notification change{
      .Username = "jdoe", .Password = "p\u00e4ss\U0001F511", .UnixMilli = 1'785'910'851'250};

  for (const platform::ByteOrder order :
       {platform::ByteOrder::LittleEndian(), platform::ByteOrder::BigEndian()}) {
    // Cuts before bytes 1, 9 and 14 give four frames: byte 0, bytes 1 to 8, bytes 9 to 13, and the
    // rest.
    ASSERT_TRUE(notifier.SendNotification(change, order, {1, 9, 14}));
    const std::optional<Message> message = queue->Receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_FALSE(message->Err);
    ASSERT_EQ(message->Frames.size(), 4U);
    EXPECT_EQ(message->Frames[0].size(), 1U);
    EXPECT_EQ(message->Frames[1].size(), 8U);
    EXPECT_EQ(Joined(*message), support::EncodeNotification(change, order));

    // Decoding with the order used for sending shows that the queue hands the bytes on untouched:
    // it is the reader who has to know the byte order.
    const message::PasswordData data = message::Decode(order, Joined(*message)).value();
    EXPECT_EQ(data.Username, "jdoe");
    EXPECT_EQ(data.Password, "p\u00e4ss\U0001F511");
    EXPECT_EQ(data.UpdatedAt.UnixMilli(), 1'785'910'851'250);
  }
  ASSERT_TRUE(notifier.Send({{}}));  // one empty frame is a message too
  EXPECT_THAT(queue->Receive()->Frames, ElementsAre(Frame{}));
}

TEST_F(PullTest, MakesTheSocketFileOwnerOnly) {
  ::umask(0);  // even under the most open mask
  const std::unique_ptr<Queue> queue = MustPull();
  ::umask(022);
  // lstat looks at the path itself and would not follow a link put there. Under a mask of 0
  // nothing takes permission bits away, so 0600 can come only from the queue's own doing.
  struct stat status {};
  ASSERT_EQ(::lstat(socket_path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777U, 0600U);
}

TEST_F(PullTest, ReplacesAFileLeftBehindByAnEarlierRun) {
  {
    // A socket file whose listener is long gone, as a crashed run leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{.sun_family = AF_UNIX};
    // The rest of the structure is zero from its initialiser, and copying at most one byte less
    // than the array holds keeps the terminating zero in place.
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
    // bind creates the file and closing the descriptor does not remove it, so the path stays
    // occupied and a plain bind by the queue would fail with EADDRINUSE.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  const std::unique_ptr<Queue> queue = MustPull();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(Count("unlinked socket file"), 1U);

  support::Notifier notifier(socket_path_);
  ASSERT_TRUE(notifier.Send({{std::byte{7}}}));
  EXPECT_THAT(queue->Receive()->Frames, ElementsAre(Frame{std::byte{7}}));
}

// In each case Pull has to fail, name the path in its error and leave the file system as it was.
// The last case uses a name of 200 characters: short enough for a file name, so the lock file can
// be opened, but longer than sun_path holds, so the failure comes from bind.
TEST_F(PullTest, ReportsWhatKeepsItFromBindingAndDeletesNothingButASocket) {
  const struct {
    std::string name;
    std::string file;  // the socket path, in a folder of the case's own
    std::function<void(const std::string&)> block;  // puts something in the way at the path
    std::string error_before_path;
    std::string error_after_path;
  } cases[] = {
      {"a folder", "agent.sock",
       [](const std::string& path) {
         fs::create_directory(path);
         std::ofstream(path + "/keep") << "x";
       },
       "failed to unlink socket: ", " is a directory, not a socket"},
      {"a regular file", "agent.sock", [](const std::string& path) { std::ofstream(path) << "x"; },
       "failed to unlink socket: ", " is a regular file, not a socket"},
      {"a symbolic link to a socket elsewhere", "agent.sock",
       [](const std::string& path) { fs::create_symlink(path + ".elsewhere", path); },
       "failed to unlink socket: ", " is a symbolic link, not a socket"},
      {"no folder", "missing/agent.sock", [](const std::string& /*path*/) {},
       "failed to lock socket: open ", ".lock: No such file or directory"},
      {"a path too long", std::string(200, 'x'), [](const std::string& /*path*/) {},
       "failed to listen: bind ", ": File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the obstacle of one case, and its lock file, out of the way of
    // the next.
    const support::TempDir folder("korva-queue");
    settings_.SocketPath.Value = folder.File(c.file);
    const std::string& path = settings_.SocketPath.Value;
    c.block(path);
    struct stat before {};
    // lstat sees a symbolic link as itself, so the link counts as present although nothing exists
    // at its target. Where nothing is at the path, the call fails and `before` keeps its zeros.
    const bool blocked = ::lstat(path.c_str(), &before) == 0;

    const auto queue = Pull(context_, settings_);
    ASSERT_FALSE(queue.has_value());
    EXPECT_EQ(queue.error().Text(), c.error_before_path + path + c.error_after_path);
    // What stood in the way is still there.
    struct stat after {};
    EXPECT_EQ(::lstat(path.c_str(), &after) == 0, blocked);
    // The same inode number shows that the obstacle was not removed and made anew. With nothing at
    // the path both structures are still zero, so the comparison holds there as well.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  // The log is shared by all the cases, so one check at the end covers them together.
  EXPECT_THAT(logs_.Messages(), ::testing::Not(::testing::Contains("unlinked socket file")));
}

TEST_F(PullTest, OneQueueAtATimeOnAPathAndEachDeletesOnlyItsOwnSocket) {
  std::unique_ptr<Queue> first = MustPull();
  ASSERT_NE(first, nullptr);
  // The lock has to be taken before the socket file is touched. Were the order reversed, this
  // failing Pull would unlink the socket of the queue that is running.
  const auto second = Pull(context_, settings_);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Text(),
            "failed to lock socket: " + socket_path_ + ".lock is held by another agent");
  // The second left the first's socket alone: it still takes changes.
  {
    support::Notifier notifier(socket_path_);
    ASSERT_TRUE(notifier.Send({{std::byte{1}}}));
    EXPECT_THAT(first->Receive()->Frames, ElementsAre(Frame{std::byte{1}}));
  }
  // Destroying the queue removes its socket file and lets go of the lock, which the third Pull
  // below depends on.
  first.reset();
  EXPECT_FALSE(fs::exists(socket_path_));

  // A socket that other hands put in the place of the queue's own is theirs to delete.
  std::unique_ptr<Queue> third = MustPull();
  ASSERT_NE(third, nullptr);
  // The third queue goes on running without its file, and another socket then takes the same path.
  // Its end must therefore not simply unlink whatever the path names.
  ASSERT_EQ(::unlink(socket_path_.c_str()), 0);
  const platform::UniqueFd other(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{.sun_family = AF_UNIX};
  std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(other.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  third.reset();
  EXPECT_TRUE(fs::is_socket(socket_path_));
}

TEST_F(PullTest, NothingLargerThanANotificationCanBeIsTaken) {
  constexpr std::size_t kMax = message::kMaxMessageSize;
  // Two strings of the largest 16-bit length plus 13 more bytes make 131083, the number in the
  // error text below.
  ASSERT_EQ(kMax, 13U + 65535U + 65535U);
  const std::unique_ptr<Queue> queue = MustPull();
  ASSERT_NE(queue, nullptr);
  // Two limits are at work. A single frame above kMax costs the sender its connection and no
  // message is handed on. Frames that each fit but add up to more, such as 131083 + 1 = 131084
  // bytes, arrive as a message that has Err set and no frames, and the connection stays.
  const struct {
    std::string name;
    std::vector<std::size_t> frames;  // their sizes
    bool dropped;                     // the connection, by the messaging layer
    std::string error;                // of the message handed on
  } cases[] = {
      {"one frame of the largest size", {kMax}, false, ""},
      {"frames that add up to the largest size", {13, kMax - 13}, false, ""},
      {"one frame too large", {kMax + 1}, true, ""},
      {"one frame far too large", {10 << 20U}, true, ""},
      {"frames that add up to more",
       {kMax, 1},
       false,
       "message of 131084 bytes in 2 frames is larger than a notification can be (131083 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::Notifier notifier(socket_path_);
    std::vector<Frame> frames;
    for (const std::size_t size : c.frames) {
      frames.emplace_back(size, std::byte{'x'});
    }
    // Taken before sending, since the connection may be dropped before Send has even returned.
    // Counting from here also leaves out the ends of earlier cases' connections.
    const std::size_t ends = Count("got EOF");
    ASSERT_TRUE(notifier.Send(frames));
    if (c.dropped) {
      ASSERT_TRUE(support::Eventually([&] { return Count("got EOF") > ends; }));
    } else {
      const std::optional<Message> message = queue->Receive();
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(message->Err.Text(), c.error);
      // A refused message must not carry part of its content, so its frames are empty; an accepted
      // one keeps the frames exactly as they were cut.
      EXPECT_EQ(message->Frames, c.error.empty() ? frames : std::vector<Frame>());
    }
    // A change sent after it is delivered.
    ASSERT_TRUE(notifier.Send({{std::byte{7}}}));
    // Also shows that the oversized frame left nothing behind: the very next message out is the
    // small one.
    const std::optional<Message> next = queue->Receive();
    ASSERT_TRUE(next.has_value());
    EXPECT_THAT(next->Frames, ElementsAre(Frame{std::byte{7}}));
  }
  EXPECT_TRUE(logs_.Events().empty());
}

TEST_F(PullTest, CancellationClosesTheQueueAfterTheMessagesItHolds) {
  std::unique_ptr<Queue> queue = MustPull();
  {
    support::Notifier notifier(socket_path_);
    for (std::uint8_t i = 1; i <= 3; ++i) {
      ASSERT_TRUE(notifier.Send({{std::byte{i}}}));
    }
  }
  // Each message taken sends the receiver back to its wait.
  ASSERT_TRUE(support::Eventually([&] { return Count("waiting messages ...") >= 4; }));
  cancel_();
  for (std::uint8_t i = 1; i <= 3; ++i) {
    const std::optional<Message> message = queue->Receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_THAT(message->Frames, ElementsAre(Frame{std::byte{i}}));
  }
  // No value, as opposed to a message with Err set, is the sign that the queue is closed and
  // emptied.
  EXPECT_FALSE(queue->Receive().has_value());
  queue.reset();

  std::vector<std::string> closing = logs_.Messages();
  // Drops what was logged before the stop and keeps its first line, so that the order of the
  // closing lines can be compared as a whole. If that line is missing, everything is erased and
  // the comparison fails.
  closing.erase(closing.begin(), std::ranges::find(closing, "start the termination process"));
  EXPECT_THAT(closing, ElementsAre("start the termination process", "pull queue is closing ...",
                                   "completed pull queue"));
  const auto termination = logs_.Find("start the termination process");
  EXPECT_EQ(termination["level"], "DEBUG");
  EXPECT_EQ(termination["err"], "context canceled");
  EXPECT_EQ(logs_.Find("completed pull queue")["level"], "INFO");
  EXPECT_TRUE(logs_.Events().empty());
}

TEST_F(PullTest, MessagesHandedOverAsTheRunIsCancelledAreStillDelivered) {
  std::unique_ptr<Queue> queue = MustPull();
  constexpr int kSent = 500;
  {
    support::Notifier notifier(socket_path_);
    for (int i = 0; i < kSent; ++i) {
      ASSERT_TRUE(notifier.Send({{static_cast<std::byte>(i % 256)}}));
    }
    // There is no waiting on the log here, unlike in the test above: the receiver has to go on
    // draining after the cancellation instead of leaving at once.
    cancel_();  // most of them are still inside the messaging layer now
  }
  int received = 0;
  // Ends when the queue closes. A message lost in the drain would make the count fall short of
  // 500.
  while (queue->Receive().has_value()) {
    ++received;
  }
  EXPECT_EQ(received, kSent);
}

// A notifier that never pauses for as long as the quiet that ends a drain: the queue closes once
// the drain limit has passed, and every message it took up to then is handed out, in order.
// A notifier that sends on and on, with pauses well under the quiet or none (the receiver then
// mostly finds the next message waiting), is cut off at the drain limit.
void PullTest::KeepsSendingThroughTheStop(std::chrono::milliseconds pause) {
  std::unique_ptr<Queue> queue = MustPull({.DrainLimit = platform::kMillisecond * 200});
  std::atomic<bool> closed = false;
  std::atomic<bool> gave_up = false;  // the sender ended on its own
  std::atomic<int> sent = 0;
  support::BoundedThread sender([&] {
    // Its last sends, to a queue that has closed, wait only briefly.
    support::Notifier notifier(socket_path_, std::chrono::milliseconds(100));
    // Long enough for any drain that waits for quiet to outlast it by far.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closed) {
      if (std::chrono::steady_clock::now() > give_up) {
        gave_up = true;
        break;
      }
      const int n = sent;
      if (!notifier.Send({{static_cast<std::byte>(n), static_cast<std::byte>(n >> 8U)}})) {
        break;
      }
      ++sent;
      if (pause.count() > 0) {
        std::this_thread::sleep_for(pause);
      }
    }
  });
  ASSERT_TRUE(support::Eventually([&] { return sent > 10; }));
  cancel_();
  int received = 0;
  while (const std::optional<Message> message = queue->Receive()) {
    ASSERT_EQ(message->Frames.at(0),
              (Frame{static_cast<std::byte>(received), static_cast<std::byte>(received >> 8U)}))
        << received;
    ++received;
  }
  EXPECT_FALSE(gave_up) << "the queue closed only once the notifier stopped";
  closed = true;
  ASSERT_TRUE(sender.Join());
  EXPECT_GT(received, 10);
  // Every message that the receiver took reached the channel.
  EXPECT_EQ(static_cast<std::size_t>(received) + 1, Count("waiting messages ..."));
}

TEST_F(PullTest, ANotifierThatKeepsSendingDoesNotHoldTheStop) {
  KeepsSendingThroughTheStop(std::chrono::milliseconds(2));
}

TEST_F(PullTest, ANotifierThatSendsWithoutPauseDoesNotHoldTheStop) {
  KeepsSendingThroughTheStop(std::chrono::milliseconds(0));
}

TEST_F(PullTest, APeerThatGoesAwayIsAnEndOfStreamAndTheQueueGoesOn) {
  const std::unique_ptr<Queue> queue = MustPull();
  {
    support::Notifier first(socket_path_);
    ASSERT_TRUE(first.Send({{std::byte{1}}}));
    ASSERT_TRUE(queue->Receive().has_value());
  }
  // The end of the first connection is noticed by the receiver in its own time. The second
  // notifier comes after it, so exactly one end can have been logged.
  ASSERT_TRUE(support::Eventually([&] { return Count("got EOF") == 1; }));
  support::Notifier second(socket_path_);
  ASSERT_TRUE(second.Send({{std::byte{2}}}));
  EXPECT_THAT(queue->Receive()->Frames, ElementsAre(Frame{std::byte{2}}));
  EXPECT_TRUE(logs_.Events().empty());
}

TEST_F(PullTest, AFullChannelHoldsTheRestBackWithoutLosingAny) {
  const std::unique_ptr<Queue> queue = MustPull();
  // More than the channel holds, and nothing is received until everything is sent, so the surplus
  // has to wait outside the channel. The number is sent in two bytes to stay distinct beyond 255.
  constexpr std::size_t kMessages = kChannelCapacity + 100;
  support::Notifier notifier(socket_path_);
  for (std::size_t i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(notifier.Send({{static_cast<std::byte>(i), static_cast<std::byte>(i >> 8U)}}));
  }
  for (std::size_t i = 0; i < kMessages; ++i) {
    const std::optional<Message> message = queue->Receive();
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->Frames.at(0),
              (Frame{static_cast<std::byte>(i), static_cast<std::byte>(i >> 8U)}));
  }
}

TEST_F(PullTest, DroppingTheQueueStopsTheReceiverWithoutACancellation) {
  std::unique_ptr<Queue> queue = MustPull();
  // Makes sure that the receiver has reached its wait, the state from which the destructor has to
  // wake it.
  ASSERT_TRUE(support::Eventually([&] { return Count("waiting messages ...") >= 1; }));
  queue.reset();
  // Checked without Eventually: once reset returns, the receiver must already have logged its last
  // line.
  EXPECT_EQ(Count("completed pull queue"), 1U);
}

}  // namespace
}  // namespace korva::queue
