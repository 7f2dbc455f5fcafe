#include "agent/pipeline.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/recovery.h"
#include "agent/recovery_file.h"
#include "agent_testing.h"
#include "client/api/auth_provider.h"
#include "client/log/level.h"
#include "encoding/cipher.h"
#include "log/event_log.h"
#include "message/password_data.h"
#include "platform/event_log.h"
#include "platform/file.h"
#include "platform/json/record.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/notifier.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "tests/support/bounded_thread.h"
#include "tests/support/recording_event_sink.h"

namespace korva::agent {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr char kPassword[] = "Zebra-Pipeline-Secret-91";
constexpr char kLoginReply[] = R"({"accessToken":"access-1","refreshToken":"refresh-1"})";

// `Start` on a thread of its own, under a context on the test's fake clock. A run that does not
// end after its stop (its grace period waits on the held clock, say) fails the test; the clock's
// waits are then let pass, so that it ends all the same.
class AgentRun {
 public:
  AgentRun(const std::shared_ptr<support::FakeClock>& clock, const config::Agent& settings,
           Directory& directory, const support::LogCapture& logs) {
    auto [run, cancel] = platform::Context::Background().WithClock(clock).WithCancel();
    cancel_ = cancel;
    thread_.emplace([this, run, settings, &directory,
                     output = logs.Output()] { error_ = Start(run, settings, directory, output); },
                    [clock, cancel] {
                      cancel();
                      clock->HoldWaits(false);
                    });
  }
  AgentRun(const AgentRun&) = delete;
  AgentRun& operator=(const AgentRun&) = delete;
  ~AgentRun() { Stop(); }

  // Asks the run to stop, as a signal does, without waiting for it.
  void Cancel() { cancel_(); }

  // Cancels the run and waits (a bounded time) for `Start` to return; its error.
  platform::Error Stop() {
    cancel_();
    if (thread_ && !thread_->Join()) {
      ADD_FAILURE() << "the run does not end after its stop";
      thread_.reset();
      return platform::Error::New("the run did not end after its stop");
    }
    return error_;
  }

 private:
  platform::CancelFunc cancel_;
  platform::Error error_;
  std::optional<support::BoundedThread> thread_;  // last: it goes first
};

// As under -verbose, for the life of the guard.
struct DebugLines {
  DebugLines() { client::log::SharedLevel()->Set(platform::log::Level::kDebug); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
  ~DebugLines() { client::log::SharedLevel()->Set(platform::log::Level::kInfo); }
};

// A tmpfs mounted on a folder for the life of the guard, which the test can turn read-only, as a
// disk is remounted after errors. It takes root; `Mounted()` is false when the mount is refused.
class TmpfsMount {
 public:
  explicit TmpfsMount(std::string folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    mounted_ =
        ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "mode=0755,size=1m") == 0;
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  ~TmpfsMount() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    }
  }

  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() const {
    return ::mount("tmpfs", folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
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
        {.Username = std::string(username), .Password = kPassword, .UnixMilli = kChangedAt},
        platform::ByteOrder::LittleEndian());
  }

  // Sends `count` changes of jdoe, one millisecond apart from the test's time of change.
  static void SendChanges(support::Notifier& notifier, int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(notifier.SendNotification(
          {.Username = "jdoe", .Password = kPassword, .UnixMilli = kChangedAt + i},
          platform::ByteOrder::LittleEndian()));
    }
  }

  // Those `count` changes were saved for recovery as a stop saves them, each under its own time.
  void ExpectKeptAtStop(const support::LogCapture& logs, int count) const {
    EXPECT_EQ(std::ranges::count(logs.Messages(), std::string("saved for recovery at stop")),
              count);
    const std::vector<message::PasswordData> kept = Kept();
    ASSERT_THAT(kept, SizeIs(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(kept[i].Username, "jdoe");
      EXPECT_EQ(kept[i].Password, kPassword);
      EXPECT_TRUE(kept[i].UpdatedAt.Equal(ChangedAt(i))) << i;
    }
  }

  std::size_t Count(std::string_view message) const {
    return static_cast<std::size_t>(std::ranges::count(logs_.Messages(), std::string(message)));
  }

  // One change of `username` at the test's time of change plus `later` milliseconds, as the
  // queue delivers it.
  static queue::Message Change(std::string_view username, std::int64_t later = 0) {
    return {.Frames = {support::EncodeNotification({.Username = std::string(username),
                                                    .Password = kPassword,
                                                    .UnixMilli = kChangedAt + later},
                                                   platform::ByteOrder::LittleEndian())}};
  }
  static platform::Time ChangedAt(std::int64_t later = 0) {
    return platform::Time::FromUnixMilli(kChangedAt + later).Local();
  }

  // The changes kept in the recovery folder, each deciphered.
  std::vector<message::PasswordData> Kept() const {
    std::vector<message::PasswordData> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(RecoveryFolder())) {
      const std::string text = platform::ReadFile(entry.path()).value();
      message::PasswordData change;
      EXPECT_FALSE(platform::json::Unmarshal(
          encoding::Decrypt(settings_.RecoveryKey.String(), text).value(), change))
          << entry.path();
      kept.push_back(std::move(change));
    }
    std::ranges::sort(kept, [](const message::PasswordData& a, const message::PasswordData& b) {
      return a.UpdatedAt.Before(b.UpdatedAt);
    });
    return kept;
  }

  void Handle(const config::Agent& settings, const queue::Message& message) {
    const client::api::Client client =
        client::api::NewClient(client::api::GetAuthProvider(settings.Client), settings.Client);
    handleMessage(FakeTime(), client, directory_, turns_, index_, settings, message);
  }

  // One recovery pass over the folder.
  void Pass() {
    runRecovery(FakeTime(), GetRecoveryFiles(RecoveryFolder()).value(), settings_, directory_,
                turns_, index_);
  }

  // The passwords that the server was sent, in order.
  std::vector<std::string> PasswordsSent() const {
    std::vector<std::string> passwords;
    for (const support::RecordedRequest& request : server_.Requests("PUT", "/p/password")) {
      passwords.push_back(platform::json::Parse(request.body).value()["password"]);
    }
    return passwords;
  }

  // An older change of jdoe, kept by an earlier run; its path.
  std::string KeepOlderChange() const {
    EXPECT_FALSE(SaveFile(RecoveryFolder(), settings_.RecoveryKey, "jdoe", kOlderPassword,
                          ChangedAt(-1000)));
    return recoveryFilePath(RecoveryFolder(), "jdoe", ChangedAt(-1000));
  }

  // The one Error line of a file that could not be deleted, which names it.
  void ExpectOneUndeletedFile(const std::string& path) const {
    EXPECT_THAT(logs_.Messages("ERROR"), ElementsAre("failed to unlink file"));
    const nlohmann::ordered_json line = logs_.Find("failed to unlink file");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line["path"], path);
    EXPECT_EQ(line["err"], "unlink " + path + ": Read-only file system");
    EXPECT_EQ(line["consequence"],
              "its change is not sent again while the agent runs, but will be sent again at the "
              "next start unless the file is removed");
  }

  // Launches a directory of the test's own (for its outages), which `settings_` then reach;
  // null when it cannot start.
  support::Slapd* OwnDirectory() {
    platform::Result<std::unique_ptr<support::Slapd>> slapd =
        support::LaunchAgentDirectory(ldif_folder_);
    if (!slapd) {
      ADD_FAILURE() << slapd.error().Text();
      return nullptr;
    }
    own_directory_ = std::move(*slapd);
    settings_ = SettingsFor(*own_directory_, server_);
    settings_.Client.RetryMax = 0;
    settings_.Client.UseJsonFormat = true;
    return own_directory_.get();
  }

  static constexpr std::int64_t kChangedAt = 1'786'000'000'250;
  static constexpr char kOlderPassword[] = "older-secret";
  AccountTurns turns_;
  RecoveryIndex index_;
  support::TempDir ldif_folder_{"korva-ldif"};
  std::unique_ptr<support::Slapd> own_directory_;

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

  AgentRun run(clock_, settings_, directory_, logs_);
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
  support::Slapd* const slapd = OwnDirectory();
  ASSERT_NE(slapd, nullptr);

  AgentRun run(clock_, settings_, directory_, logs_);
  support::Notifier notifier(settings_.SocketPath.String());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(support::Eventually([&] { return server_.Requests().size() == 1; }));

  slapd->Stop();
  ASSERT_TRUE(Send(notifier, "jdoe"));
  // The search fails, the first reconnect too; the next comes at the reconnect tick.
  ASSERT_TRUE(support::Eventually(
      [&] { return std::ranges::count(clock_->Waits(), kReconnectInterval) == 1; }));
  const platform::Error started = slapd->Start();
  ASSERT_FALSE(started) << started.Text();
  clock_->Advance(kReconnectInterval);
  ASSERT_TRUE(support::Eventually([&] { return server_.Requests().size() == 2; }));
  ASSERT_FALSE(run.Stop());

  EXPECT_EQ(Count("\U0001F511 a password is updated"), 2U);
  EXPECT_THAT(logs_.Events(), IsEmpty());
  EXPECT_TRUE(fs::is_empty(RecoveryFolder()));
}

// The changes that the queue took while the directory was awaited are kept for recovery.
TEST_F(PipelineTest, AStartThatCannotReachTheDirectoryEndsWithItsError) {
  const DebugLines debug;  // the queue's tell when every change has been taken
  constexpr int kChanges = 2;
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
    fs::remove_all(RecoveryFolder());
    const std::size_t waits = clock_->Waits().size();
    AgentRun run(clock_, settings, directory_, logs);
    // The recovery timer and the reconnect tick both wait.
    ASSERT_TRUE(support::Eventually([&] { return clock_->Waits().size() == waits + 2; }));
    support::Notifier notifier(settings.SocketPath.String());
    ASSERT_NO_FATAL_FAILURE(SendChanges(notifier, kChanges));
    ASSERT_TRUE(notifier.Send({{std::byte{0}, std::byte{1}, std::byte{2}}}));  // too short
    ASSERT_TRUE(support::Eventually([&] {
      return std::ranges::count(logs.Messages(), std::string("waiting messages ...")) ==
             kChanges + 2;
    }));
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

    ExpectKeptAtStop(logs, kChanges);
    EXPECT_THAT(logs.Messages("ERROR"),
                ElementsAre("failed to connect", "failed to decode message"));
    EXPECT_THAT(server_.Requests("PUT", "/p/password"), IsEmpty());
  }
}

// A stop with 100 changes queued behind one that the server holds: a server that took the
// request and went silent, and one that answers 503 with the default retries. The run ends
// once the grace period runs out, with every undelivered change kept, each under its own time.
TEST_F(PipelineTest, AStopEndsAfterTheGracePeriodKeepingEveryUndeliveredChange) {
  constexpr int kChanges = 100;
  const DebugLines debug;  // the queue's tell when every change has been taken
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent server" : "503 server");
    const support::LogCapture logs;
    const support::SilentServer silent_server;
    support::StandInServer busy_server;
    busy_server.Respond("PUT", "/p/password", support::Reply::Json(503, R"({"message":"busy"})"));
    config::Agent settings = SettingsFor(*slapd_, busy_server);
    settings.Client.UseJsonFormat = true;
    if (silent) {
      settings.Client.Port = silent_server.Port();
    }
    fs::remove_all(RecoveryFolder());
    const std::size_t waits = clock_->Waits().size();

    AgentRun run(clock_, settings, directory_, logs);
    support::Notifier notifier(settings.SocketPath.String());
    ASSERT_NO_FATAL_FAILURE(SendChanges(notifier, kChanges));
    // All of them taken from the socket (the receiver waits for the next one), and the first
    // one held by the server: the run is past its start-up.
    ASSERT_TRUE(support::Eventually([&] {
      return std::ranges::count(logs.Messages(), std::string("waiting messages ...")) ==
             kChanges + 1;
    }));
    ASSERT_TRUE(support::Eventually([&] {
      return silent ? silent_server.Accepted() > 0
                    : !busy_server.Requests("PUT", "/p/password").empty();
    }));
    run.Cancel();
    ASSERT_TRUE(support::Eventually([&] {
      const std::vector<platform::Duration> spans = clock_->Waits();
      return std::count(spans.begin() + static_cast<std::ptrdiff_t>(waits), spans.end(),
                        kStopGracePeriod) == 1;
    }));
    clock_->Advance(kStopGracePeriod);
    ASSERT_FALSE(run.Stop());

    EXPECT_EQ(logs.Messages().back(), "completed agent");
    ExpectKeptAtStop(logs, kChanges);
    EXPECT_THAT(logs.Messages("ERROR"), IsEmpty());
    if (!silent) {
      EXPECT_THAT(busy_server.Requests("PUT", "/p/password"), Not(IsEmpty()));
    }
  }
}

// Records, at the Error event of a refused change, whether its recovery file was already there.
class FolderAtEvent final : public platform::EventSink {
 public:
  explicit FolderAtEvent(std::string folder) : folder_(std::move(folder)) {}
  platform::Error Report(platform::EventType /*type*/, std::uint16_t /*category*/,
                         std::uint32_t /*event_id*/, std::string_view text) override {
    if (text.starts_with("failed to update password")) {
      files_at_event_ = std::distance(fs::directory_iterator(folder_), fs::directory_iterator());
    }
    return {};
  }
  std::ptrdiff_t FilesAtEvent() const { return files_at_event_; }

 private:
  std::string folder_;
  std::atomic<std::ptrdiff_t> files_at_event_ = -1;
};

// The directory gone between the lookup and the server's refusal: the change is on disk before
// its Error line, and the line carries the name that the lookup found, with no lookup again.
TEST_F(PipelineTest, ARefusedChangeIsSavedBeforeItsErrorLineWhichNamesTheAccountFound) {
  support::Slapd* const slapd = OwnDirectory();
  ASSERT_NE(slapd, nullptr);
  server_.Handle("PUT", "/p/password", [&](const support::RecordedRequest& /*request*/) {
    slapd->Stop();
    return support::Reply::Json(503, R"({"message":"busy"})");
  });
  fs::create_directories(RecoveryFolder());
  const auto sink = std::make_shared<FolderAtEvent>(RecoveryFolder());
  log::SetEventSink(sink);

  Handle(settings_, Change("jdoe"));

  EXPECT_EQ(sink->FilesAtEvent(), 1);
  const platform::json::Document line = logs_.Find("failed to update password");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line["dn"], "cn=John Doe,ou=people,dc=korva,dc=test");
  EXPECT_THAT(clock_->Waits(), IsEmpty());  // no reconnect for a second lookup
  EXPECT_THAT(Kept(), SizeIs(1));
}

// A server that redirects the update to another address: the change is kept for recovery, and
// the other address hears nothing of it.
TEST_F(PipelineTest, AChangeRedirectedOutOfTheServersOriginIsKeptAndSentNowhereElse) {
  support::StandInServer elsewhere;
  elsewhere.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"n-2"})"));
  server_.Respond("PUT", "/p/password",
                  support::Reply{.status = 307,
                                 .headers = {{"Location", elsewhere.BaseURL() + "/p/password"}}});
  fs::create_directories(RecoveryFolder());

  Handle(settings_, Change("jdoe"));

  const platform::json::Document line = logs_.Find("failed to update password");
  ASSERT_NE(line, nullptr);
  EXPECT_THAT(line["err"].get<std::string>(),
              HasSubstr("redirect refused: 307 Temporary Redirect to \"" + elsewhere.BaseURL() +
                        "/p/password\""));
  const std::vector<message::PasswordData> kept = Kept();
  ASSERT_THAT(kept, SizeIs(1));
  EXPECT_EQ(kept[0].Password, kPassword);
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));
  EXPECT_THAT(elsewhere.Requests(), IsEmpty());
}

// A directory that could not answer for longer than the reconnect limit: the change is kept,
// and once the directory is back a replay looks the account up again and delivers it.
TEST_F(PipelineTest, AChangeTheDirectoryCouldNotLookUpIsKeptAndDeliveredByAReplay) {
  clock_->HoldWaits(false);  // the ten minutes pass at once
  support::Slapd* const slapd = OwnDirectory();
  ASSERT_NE(slapd, nullptr);
  fs::create_directories(RecoveryFolder());
  slapd->Stop();

  Handle(settings_, Change("jdoe"));
  const platform::json::Document line = logs_.Find("failed to update password");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line["err"],
            "failed to get DN () from jdoe: failed to connect: cannot connect during 10 minutes");
  ASSERT_THAT(Kept(), SizeIs(1));
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), IsEmpty());

  const platform::Error started = slapd->Start();
  ASSERT_FALSE(started) << started.Text();
  Pass();
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));
  EXPECT_TRUE(fs::is_empty(RecoveryFolder()));
}

// A change delivered live deletes, unsent, the kept changes of its account that are older, also
// those that an earlier run left in the folder; a newer one and another account's stay.
TEST_F(PipelineTest, ADeliveredChangeDeletesTheOlderKeptChangesOfItsAccount) {
  fs::create_directories(RecoveryFolder());
  const auto keep = [&](std::string_view username, std::int64_t later) {
    ASSERT_FALSE(SaveFile(RecoveryFolder(), settings_.RecoveryKey, username, kOlderPassword,
                          ChangedAt(later)));
  };
  keep("jdoe", -2000);
  keep("jdoe", -1000);
  keep("jdoe", 1000);     // newer than the change delivered
  keep("jdoe-x", -1000);  // a name that begins like it

  // The recovery timer waits on the held clock: no pass runs.
  AgentRun run(clock_, settings_, directory_, logs_);
  support::Notifier notifier(settings_.SocketPath.String());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(support::Eventually([&] { return Count("\U0001F511 a password is updated") == 1; }));
  ASSERT_FALSE(run.Stop());

  EXPECT_EQ(Count("removed the superseded recovery file"), 2U);
  const std::vector<message::PasswordData> kept = Kept();
  ASSERT_THAT(kept, SizeIs(2));
  EXPECT_EQ(kept[0].Username, "jdoe-x");
  EXPECT_EQ(kept[1].Username, "jdoe");
  EXPECT_TRUE(kept[1].UpdatedAt.Equal(ChangedAt(1000)));
  EXPECT_THAT(PasswordsSent(), ElementsAre(kPassword));
}

// A delivery finds the changes kept during the run without listing the folder: a file that the
// agent did not write meanwhile stays until the next pass, which deletes it unsent.
TEST_F(PipelineTest, ADeliveryFindsTheChangesKeptDuringTheRunWithoutListingTheFolder) {
  fs::create_directories(RecoveryFolder());
  server_.Enqueue("PUT", "/p/password", support::Reply::Json(503, R"({"message":"busy"})"));
  Handle(settings_, Change("jdoe", -2000));
  ASSERT_THAT(Kept(), SizeIs(1));
  const std::string unknown = KeepOlderChange();

  Handle(settings_, Change("jdoe"));
  EXPECT_EQ(Count("removed the superseded recovery file"), 1U);
  EXPECT_TRUE(fs::exists(unknown));
  EXPECT_THAT(Kept(), SizeIs(1));

  Pass();
  EXPECT_TRUE(fs::is_empty(RecoveryFolder()));
  EXPECT_EQ(Count("removed the superseded recovery file"), 2U);
  EXPECT_THAT(PasswordsSent(), ElementsAre(kPassword, kPassword));
}

// The recovery folder turned read-only (a disk remounted after errors): a kept change that was
// replayed, or that a newer change superseded, cannot be deleted. It is named once and never
// sent again in the run, so the server ends with the newer password.
TEST_F(PipelineTest, AKeptChangeReplayedButNotDeletedIsNotSentAgainAfterANewerOne) {
  const TmpfsMount mount(RecoveryFolder());
  if (!mount.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs takes root";
  }
  const std::string older = KeepOlderChange();
  ASSERT_TRUE(mount.MakeReadOnly());

  Pass();
  Handle(settings_, Change("jdoe"));
  Pass();
  Pass();

  EXPECT_THAT(PasswordsSent(), ElementsAre(kOlderPassword, kPassword));
  ExpectOneUndeletedFile(older);
}

// The same with the newer change first: the delivery cannot delete the older one it supersedes.
TEST_F(PipelineTest, AKeptChangeSupersededButNotDeletedIsNeverSent) {
  const TmpfsMount mount(RecoveryFolder());
  if (!mount.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs takes root";
  }
  const std::string older = KeepOlderChange();
  indexKeptChanges(FakeTime(), settings_, index_);  // as at start
  ASSERT_TRUE(mount.MakeReadOnly());

  Handle(settings_, Change("jdoe"));
  Pass();
  Pass();

  EXPECT_THAT(PasswordsSent(), ElementsAre(kPassword));
  ExpectOneUndeletedFile(older);
  EXPECT_EQ(Count("removed the superseded recovery file"), 0U);
}

TEST_F(PipelineTest, AStartWithoutASocketFolderEndsAtOnce) {
  std::ofstream(folder_.File("file")) << "in the way";
  settings_.SocketPath.Value = folder_.File("file/agent.sock");
  const platform::Error error = Start(FakeTime(), settings_, directory_, logs_.Output());
  EXPECT_EQ(error.Text(),
            "failed to make socket directory: mkdir " + folder_.File("file") + ": Not a directory");
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(PipelineTest, AStartRefusesFoldersThatAnotherUserCouldChange) {
  constexpr uid_t kNobody = 65534;
  const std::string agent = std::to_string(::geteuid());
  const std::string not_owned =
      " is owned by user 65534, not by the agent's user " + agent + " or root";
  const struct {
    std::string name;
    bool socket_folder;  // else the recovery folder
    bool above;          // the folder above it is changed, else the folder itself
    mode_t mode;
    uid_t owner;
    std::string error;          // after the changed folder's path; empty when the folders pass
    bool through_link = false;  // the folder is reached through a link to the folder above it
  } cases[] = {
      {"a socket folder writable by its group", true, false, 0775, 0,
       " is writable by its group (mode 0775)"},
      {"a socket folder of another user", true, false, 0755, kNobody, not_owned},
      {"a recovery folder writable by others", false, false, 0703, 0,
       " is writable by others (mode 0703)"},
      {"a recovery folder of another user", false, false, 0700, kNobody, not_owned},
      {"a socket folder in a folder of another user", true, true, 0755, kNobody, not_owned},
      {"a recovery folder in a folder writable by its group", false, true, 0775, 0,
       " is writable by its group (mode 0775)"},
      {"a recovery folder reached through a link into a folder of another user", false, true, 0755,
       kNobody, not_owned, true},
      {"a socket folder in a sticky folder that all can write", true, true, 01777, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const support::TempDir folder("korva-unsafe");
    // The folder checked lies in "outer"; the other one beside it.
    const std::string outer = folder.File("outer");
    fs::create_directory(outer);
    std::string reached = outer;
    if (c.through_link) {
      reached = folder.File("link");
      fs::create_directory_symlink(outer, reached);
    }
    config::Agent settings = settings_;
    settings.SocketPath.Value =
        (c.socket_folder ? reached : folder.Path().string()) + "/run/agent.sock";
    settings.RecoveryPath.Value =
        (c.socket_folder ? folder.Path().string() : reached) + "/recovery";
    const std::string checked = outer + (c.socket_folder ? "/run" : "/recovery");
    fs::create_directory(checked);
    const std::string changed = c.above ? outer : checked;
    ASSERT_EQ(::chmod(changed.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(changed.c_str(), c.owner, 0), 0);

    auto [stopped, stop] = FakeTime().WithCancel();
    stop();  // a start that gets past the folders ends at the directory
    const platform::Error error = Start(stopped, settings, directory_, logs_.Output());
    if (c.error.empty()) {
      EXPECT_EQ(error.Text(), "context canceled");
      continue;  // its start-up failure is posted as failure history
    }
    EXPECT_EQ(error.Text(),
              (c.socket_folder ? "unsafe socket directory: " : "unsafe recovery directory: ") +
                  changed + c.error);
    EXPECT_FALSE(fs::exists(settings.SocketPath.Value));
    EXPECT_THAT(server_.Requests(), IsEmpty());
  }
}

}  // namespace
}  // namespace korva::agent
