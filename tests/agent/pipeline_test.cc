#include "agent/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_testing.h"
#include "log/event_log.h"
#include "platform/event_log.h"
#include "platform/file.h"
#include "platform/json/record.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/notifier.h"
#include "tests/support/recording_event_sink.h"

namespace korva::agent {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr char kPassword[] = "Zebra-Pipeline-Secret-91";
constexpr char kLoginReply[] = R"({"accessToken":"access-1","refreshToken":"refresh-1"})";

// `Start` on a thread of its own, under a context on the test's fake clock.
class AgentRun {
 public:
  AgentRun(const platform::Context& context, const config::Agent& settings, Directory& directory,
           const support::LogCapture& logs) {
    auto [run, cancel] = context.WithCancel();
    cancel_ = cancel;
    thread_ = std::thread([this, run, settings, &directory, output = logs.Output()] {
      error_ = Start(run, settings, directory, output);
    });
  }
  AgentRun(const AgentRun&) = delete;
  AgentRun& operator=(const AgentRun&) = delete;
  ~AgentRun() { Stop(); }

  // Cancels the run and waits for `Start` to return; its error.
  platform::Error Stop() {
    cancel_();
    if (thread_.joinable()) {
      thread_.join();
    }
    return error_;
  }

 private:
  platform::CancelFunc cancel_;
  std::thread thread_;
  platform::Error error_;
};

class PipelineTest : public testing::DirectoryFixture {
 protected:
  void SetUp() override {
    clock_->HoldWaits(true);  // the recovery timer waits for the test
    settings_ = Settings();
    settings_.Client.RetryMax = 0;
    settings_.Client.UseJsonFormat = true;  // the lines after start-up, read as the capture's
    server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"n-1"})"));
    server_.Respond("POST", "/p/history", support::Reply::Json(200, "{}"));
  }

  bool Send(support::Notifier& notifier, std::string_view username) {
    return notifier.SendNotification(
        {.Username = std::string(username), .Password = kPassword, .UnixMilli = 1'786'000'000'250},
        platform::ByteOrder::LittleEndian());
  }

  std::size_t Count(std::string_view message) const {
    return static_cast<std::size_t>(std::ranges::count(logs_.Messages(), std::string(message)));
  }

  support::LogCapture logs_;
  Directory directory_;
  config::Agent settings_;
};

TEST_F(PipelineTest, RunsUntilStoppedAndReportsItsErrorsToTheEventLogAndTheServer) {
  settings_.Client.AccountAuthUser = "agent";
  settings_.Client.AccountAuthPasswd = server::config::Secret(std::string("account-secret"));
  server_.Enqueue("POST", "/auth/account/login",
                  support::Reply::Json(401, R"({"message":"wrong password"})"));
  server_.Respond("POST", "/auth/account/login", support::Reply::Json(200, kLoginReply));
  server_.Enqueue("PUT", "/p/password", support::Reply::Json(503, R"({"message":"busy"})"));

  AgentRun run(FakeTime(), settings_, directory_, logs_);
  support::Notifier notifier(settings_.SocketPath.String());
  ASSERT_TRUE(notifier.Send({{std::byte{0}, std::byte{1}, std::byte{2}}}));  // too short
  ASSERT_TRUE(Send(notifier, "jdoe"));  // refused by the server: kept for recovery
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(Send(notifier, "nobody"));
  ASSERT_TRUE(Send(notifier, "WS01$"));
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(support::Eventually([&] { return Count("\U0001F511 a password is updated") == 2; }));
  ASSERT_FALSE(run.Stop());

  // The start-up order, and the end.
  std::vector<std::string> messages = logs_.Messages();
  EXPECT_THAT(messages, Contains("failed to verify the authentication"));
  EXPECT_LT(std::ranges::find(messages, "recovery settings"),
            std::ranges::find(messages, "failed to verify the authentication"));
  EXPECT_EQ(messages.back(), "completed agent");
  EXPECT_FALSE(fs::exists(settings_.SocketPath.String()));
  EXPECT_EQ(logs_.Find("\U0001F511 a password is updated")["notificationid"], "n-1");

  // One warning and two error events, the errors also posted as failure history.
  const std::vector<support::RecordedEvent> events = logs_.Events();
  ASSERT_THAT(events, SizeIs(3));
  EXPECT_EQ(events[0].type, platform::EventType::kWarning);
  EXPECT_EQ(events[0].event_id, log::kWarningEventID);
  EXPECT_THAT(events[0].text,
              StartsWith("failed to verify the authentication err=failed to login"));
  EXPECT_EQ(events[1].type, platform::EventType::kError);
  EXPECT_EQ(events[1].event_id, log::kErrorEventID);
  EXPECT_EQ(events[1].category, log::kEventCategory);
  EXPECT_THAT(events[1].text, StartsWith("failed to decode message err="));
  EXPECT_THAT(events[2].text,
              StartsWith("failed to update password username=jdoe "
                         "dn=cn=John Doe,ou=people,dc=korva,dc=test err=failed to request: "));
  const std::vector<support::RecordedRequest> history = server_.Requests("POST", "/p/history");
  ASSERT_THAT(history, SizeIs(2));
  const platform::json::Document posted = platform::json::Parse(history[0].body).value();
  EXPECT_EQ(posted["type"], "IDFederation");
  EXPECT_EQ(posted["result"], "Failed");
  EXPECT_EQ(posted["failedType"], "TollvaneFailed");
  EXPECT_EQ(posted["message"], "failed to decode message");

  EXPECT_EQ(platform::json::Parse(history[1].body).value()["message"], "failed to update password");

  // Two deliveries and one refusal, the unknown and the computer account skipped; the
  // password only in the updates, enciphered in the recovery file.
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(3));
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(RecoveryFolder())) {
    files.push_back(entry.path());
  }
  ASSERT_THAT(files, SizeIs(1));
  const std::string raw = platform::ReadFile(files[0]).value();
  EXPECT_EQ(raw.find(kPassword), std::string::npos);
  for (const support::RecordedRequest& request : server_.Requests()) {
    if (request.path != "/p/password") {
      EXPECT_EQ(request.body.find(kPassword), std::string::npos) << request.body;
    }
  }
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    EXPECT_EQ(record.dump().find(kPassword), std::string::npos) << record.dump();
  }
  for (const support::RecordedEvent& event : events) {
    EXPECT_EQ(event.text.find(kPassword), std::string::npos) << event.text;
  }
}

TEST_F(PipelineTest, ADirectoryLostDuringALookupIsWaitedForAndTheChangeDelivered) {
  const support::TempDir ldif_folder("korva-ldif");
  platform::Result<std::unique_ptr<support::Slapd>> slapd =
      support::LaunchAgentDirectory(ldif_folder);
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  settings_ = SettingsFor(**slapd, server_);
  settings_.Client.RetryMax = 0;
  settings_.Client.UseJsonFormat = true;

  AgentRun run(FakeTime(), settings_, directory_, logs_);
  support::Notifier notifier(settings_.SocketPath.String());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(support::Eventually([&] { return server_.Requests().size() == 1; }));

  (*slapd)->Stop();
  ASSERT_TRUE(Send(notifier, "jdoe"));
  // The search fails, the first reconnect too; the next comes at the reconnect tick.
  ASSERT_TRUE(support::Eventually(
      [&] { return std::ranges::count(clock_->Waits(), kReconnectInterval) == 1; }));
  ASSERT_FALSE((*slapd)->Start());
  clock_->Advance(kReconnectInterval);
  ASSERT_TRUE(support::Eventually([&] { return server_.Requests().size() == 2; }));
  ASSERT_FALSE(run.Stop());

  EXPECT_EQ(Count("\U0001F511 a password is updated"), 2U);
  EXPECT_THAT(logs_.Events(), IsEmpty());
  EXPECT_TRUE(fs::is_empty(RecoveryFolder()));
}

TEST_F(PipelineTest, AStartThatCannotReachTheDirectoryEndsWithItsError) {
  const struct {
    std::string name;
    std::string bind_password;
    bool stop_while_waiting;
    std::string error;
  } cases[] = {
      {"refused bind", "wrong", false, "failed to bind to the AD: "},
      {"stopped while waiting", "", true, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const support::LogCapture logs;
    config::Agent settings = settings_;
    settings.ADBindPass = c.bind_password;
    if (c.stop_while_waiting) {
      settings.ADPort = 1;  // nothing listens there
    }
    const std::size_t waits = clock_->Waits().size();
    AgentRun run(FakeTime(), settings, directory_, logs);
    // The recovery timer and the reconnect tick both wait.
    ASSERT_TRUE(support::Eventually([&] { return clock_->Waits().size() == waits + 2; }));
    if (!c.stop_while_waiting) {
      clock_->Advance(kReconnectInterval);
      ASSERT_TRUE(support::Eventually([&] { return logs.Find("failed to connect") != nullptr; }));
    }
    const platform::Error error = run.Stop();
    EXPECT_THAT(error.Text(), StartsWith(c.error));
    const nlohmann::ordered_json line = logs.Find("failed to connect");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line["err"], error.Text());
    EXPECT_THAT(logs.Messages(), Contains("completed recovery handler"));
    EXPECT_THAT(logs.Messages(), Contains("completed pull queue"));
  }
}

TEST_F(PipelineTest, AStartWithoutASocketFolderEndsAtOnce) {
  std::ofstream(folder_.File("file")) << "in the way";
  settings_.SocketPath.Value = folder_.File("file/agent.sock");
  const platform::Error error = Start(FakeTime(), settings_, directory_, logs_.Output());
  EXPECT_EQ(error.Text(),
            "failed to make socket directory: mkdir " + folder_.File("file") + ": Not a directory");
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

}  // namespace
}  // namespace korva::agent
