#include "queue/pull.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "message/password_data.h"
#include "queue/socket_error.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/notifier.h"
#include "support/temp_dir.h"

namespace korva::queue {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::byte> Joined(const Message& message) {
  std::vector<std::byte> bytes;
  for (const Frame& frame : message.Frames) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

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
  ~PullTest() override { cancel_(); }

  std::unique_ptr<Queue> MustPull() {
    platform::Result<std::unique_ptr<Queue>> queue = Pull(context_, settings_);
    EXPECT_TRUE(queue.has_value()) << queue.error().Text();
    return queue ? std::move(*queue) : nullptr;
  }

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
  const support::Notification change{
      .Username = "jdoe", .Password = "p\u00e4ss\U0001F511", .UnixMilli = 1'785'910'851'250};

  for (const platform::ByteOrder order :
       {platform::ByteOrder::LittleEndian(), platform::ByteOrder::BigEndian()}) {
    ASSERT_TRUE(notifier.SendNotification(change, order, {1, 9, 14}));
    const std::optional<Message> message = queue->Receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_FALSE(message->Err);
    ASSERT_EQ(message->Frames.size(), 4U);
    EXPECT_EQ(message->Frames[0].size(), 1U);
    EXPECT_EQ(message->Frames[1].size(), 8U);
    EXPECT_EQ(Joined(*message), support::EncodeNotification(change, order));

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
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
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

TEST_F(PullTest, ReportsWhatKeepsItFromBinding) {
  // A folder stands at the socket path: in use, and not deletable as a file.
  fs::create_directory(socket_path_);
  std::ofstream(socket_path_ + "/keep") << "x";
  const auto in_the_way = Pull(context_, settings_);
  ASSERT_FALSE(in_the_way.has_value());
  EXPECT_EQ(in_the_way.error().Text(),
            "failed to unlink socket: unlink " + socket_path_ + ": Is a directory");

  settings_.SocketPath.Value = folder_.File("missing/agent.sock");
  const auto no_folder = Pull(context_, settings_);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().Text(),
            "failed to listen: bind " + settings_.SocketPath.Value + ": No such file or directory");

  settings_.SocketPath.Value = folder_.File(std::string(200, 'x'));
  const auto too_long = Pull(context_, settings_);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_THAT(too_long.error().Text(), StartsWith("failed to listen: bind "));
  EXPECT_THAT(too_long.error().Text(), HasSubstr("File name too long"));
  EXPECT_THAT(logs_.Messages(), ::testing::Not(::testing::Contains("unlinked socket file")));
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
  EXPECT_FALSE(queue->Receive().has_value());
  queue.reset();

  std::vector<std::string> closing = logs_.Messages();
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
    cancel_();  // most of them are still inside the messaging layer now
  }
  int received = 0;
  while (queue->Receive().has_value()) {
    ++received;
  }
  EXPECT_EQ(received, kSent);
}

TEST_F(PullTest, APeerThatGoesAwayIsAnEndOfStreamAndTheQueueGoesOn) {
  const std::unique_ptr<Queue> queue = MustPull();
  {
    support::Notifier first(socket_path_);
    ASSERT_TRUE(first.Send({{std::byte{1}}}));
    ASSERT_TRUE(queue->Receive().has_value());
  }
  ASSERT_TRUE(support::Eventually([&] { return Count("got EOF") == 1; }));
  support::Notifier second(socket_path_);
  ASSERT_TRUE(second.Send({{std::byte{2}}}));
  EXPECT_THAT(queue->Receive()->Frames, ElementsAre(Frame{std::byte{2}}));
  EXPECT_TRUE(logs_.Events().empty());
}

TEST_F(PullTest, AFullChannelHoldsTheRestBackWithoutLosingAny) {
  const std::unique_ptr<Queue> queue = MustPull();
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
  ASSERT_TRUE(support::Eventually([&] { return Count("waiting messages ...") >= 1; }));
  queue.reset();
  EXPECT_EQ(Count("completed pull queue"), 1U);
}

}  // namespace
}  // namespace korva::queue
