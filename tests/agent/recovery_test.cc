#include "agent/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/recovery_file.h"
#include "agent_testing.h"
#include "encoding/cipher.h"
#include "encoding/utf16.h"
#include "message/password_data.h"
#include "platform/event_log.h"
#include "platform/json/record.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/notifier.h"
#include "tests/support/recording_event_sink.h"

namespace korva::agent {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

constexpr char kPassword[] = "Zebra-Recovery-Secret-77";

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

class RecoveryTest : public testing::DirectoryFixture {
 protected:
  void SetUp() override {
    settings_ = Settings();
    settings_.Client.RetryMax = 0;
    fs::create_directories(RecoveryFolder());
  }

  // Saves a change of `username` and dates its file `age` before the fake present.
  std::string Save(std::string_view username, platform::Duration age) {
    const platform::Time at = platform::Time::FromUnixMilli(1'786'000'000'250).Local();
    EXPECT_FALSE(SaveFile(RecoveryFolder(), settings_.RecoveryKey, username, kPassword, at));
    std::string path = RecoveryFolder() + "/" + recoveryFileName(username, at);
    Age(path, age);
    return path;
  }
  // A file of the given content.
  std::string Write(std::string_view name, std::string_view content, platform::Duration age) {
    std::string path = RecoveryFolder() + "/" + std::string(name);
    std::ofstream(path) << content;
    Age(path, age);
    return path;
  }
  void Age(const std::string& path, platform::Duration age) const {
    const platform::Time then = clock_->Now().Add(platform::Duration() - age);
    const std::int64_t nanoseconds = then.Sub(platform::Time::FromUnix(0)).Count();
    const timespec times[2] = {
        {.tv_sec = nanoseconds / 1'000'000'000, .tv_nsec = nanoseconds % 1'000'000'000},
        {.tv_sec = nanoseconds / 1'000'000'000, .tv_nsec = nanoseconds % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  void Pass() {
    runRecovery(FakeTime(), GetRecoveryFiles(RecoveryFolder()).value(), settings_, directory_,
                turns_, index_);
  }

  // The messages of the lines at `level` (the pass's "use authProvider" left out).
  std::vector<std::string> Lines(std::string_view level) const { return Lines(logs_, level); }
  static std::vector<std::string> Lines(const support::LogCapture& logs, std::string_view level) {
    std::vector<std::string> messages;
    for (const nlohmann::ordered_json& record : logs.Lines()) {
      if (record["level"] == level && record["msg"] != "use authProvider") {
        messages.push_back(record["msg"]);
      }
    }
    return messages;
  }

  static constexpr platform::Duration kFresh = platform::kHour;
  static constexpr platform::Duration kExpired = platform::kHour * 73;

  support::LogCapture logs_;
  Directory directory_;
  AccountTurns turns_;
  RecoveryIndex index_;
  config::Agent settings_;
};

TEST_F(RecoveryTest, AReplayThatSucceedsDeletesItsFileAlsoForAnAccountSkipped) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"r-1"})"));
  Save("jdoe", kFresh);
  Save("nobody", kFresh);
  Save("WS01$", kExpired);

  Pass();

  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
  ASSERT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));
  std::map<std::string, std::string> completed;  // account: notification identifier
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    if (record["msg"] == "completed recovery") {
      completed[record["username"]] = record["notificationid"];
    }
  }
  EXPECT_EQ(completed,
            (std::map<std::string, std::string>{{"jdoe", "r-1"}, {"nobody", ""}, {"WS01$", ""}}));
  EXPECT_THAT(Lines("ERROR"), IsEmpty());
  EXPECT_THAT(Lines("WARN"), IsEmpty());
}

TEST_F(RecoveryTest, ASaveUnderWayIsLeftToALaterPassAndOneLeftByACrashIsReplayed) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"r-2"})"));
  const std::string saved = Save("jdoe", kFresh);
  std::string text;
  std::ifstream(saved) >> text;
  fs::remove(saved);
  const std::string writing = Write(std::string(kSavingPrefix) + "a1b2c3", text, platform::kSecond);
  const std::string crashed = Write(std::string(kSavingPrefix) + "d4e5f6", text, kFresh);
  // Cut short: it will never decipher.
  const std::string empty = Write(std::string(kSavingPrefix) + "g7h8i9", "", platform::kMinute);
  const std::string starting = Write(std::string(kSavingPrefix) + "j0k1l2", "", platform::kSecond);
  const std::string cut = Write(std::string(kSavingPrefix) + "m3n4o5", text.substr(0, 32), kFresh);

  Pass();

  EXPECT_THAT(Entries(RecoveryFolder()), ElementsAre(fs::path(writing).filename().string(),
                                                     fs::path(starting).filename().string()));
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));
  EXPECT_THAT(Lines("ERROR"), IsEmpty());
  EXPECT_THAT(Lines("WARN"), ElementsAre("removed the unfinished recovery file",
                                         "removed the unfinished recovery file"));
  std::map<std::string, std::string> removed;  // path: the reason
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    if (record["msg"] == "removed the unfinished recovery file") {
      removed[record["path"]] = record["err"];
    }
  }
  EXPECT_EQ(removed,
            (std::map<std::string, std::string>{
                {empty, "ciphertext is too short: 0"},
                {cut,
                 "the deciphered text is no password record (written under another key, or "
                 "damaged)"}}));
}

TEST_F(RecoveryTest, AFileNamedWithABarePercentIsReplayed) {
  // As earlier agents named the files of such accounts: a pass goes by what a file holds,
  // never by its name.
  const std::string saved = Save("50%off", kFresh);
  std::string bare = saved;
  bare.replace(bare.rfind("%25"), 3, "%");
  fs::rename(saved, bare);

  Pass();

  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
  const nlohmann::ordered_json completed = logs_.Find("completed recovery");
  EXPECT_EQ(completed["path"], bare);
  EXPECT_EQ(completed["username"], "50%off");
}

// A delivery supersedes the older changes of its account in every file that a pass would
// replay: a temporary file that a crash left, and a name given before "%" was escaped. A save
// still under way is left to it.
TEST_F(RecoveryTest, ADeliverySupersedesTheOlderChangesInEveryFileThatAPassWouldReplay) {
  const platform::Time delivered_at = platform::Time::FromUnixMilli(1'786'000'000'250).Local();
  const platform::Time older = delivered_at.Add(-platform::kSecond);
  const auto keep = [&](std::string_view username, const platform::Time& at, std::string name,
                        platform::Duration age) {
    ASSERT_FALSE(SaveFile(RecoveryFolder(), settings_.RecoveryKey, username, kPassword, at));
    const std::string path = RecoveryFolder() + "/" + name;
    fs::rename(RecoveryFolder() + "/" + recoveryFileName(username, at), path);
    Age(path, age);
  };
  std::string bare = recoveryFileName("50%off", older);
  bare.replace(bare.find("%25"), 3, "%");
  keep("jdoe", older, std::string(kSavingPrefix) + "crash1", kFresh);
  keep("jdoe", older.Add(platform::kMillisecond), std::string(kSavingPrefix) + "write1",
       platform::kSecond);
  keep("50%off", older, bare, kFresh);
  keep("jdoe", delivered_at.Add(platform::kSecond), std::string(kSavingPrefix) + "crash2",
       kFresh);  // newer than the delivery

  indexKeptChanges(FakeTime(), settings_, index_);  // as at start
  for (const std::string username : {"jdoe", "50%off"}) {
    removeSupersededRecoveryFiles(
        FakeTime(), index_, {.Username = username, .Password = "newer", .UpdatedAt = delivered_at});
  }

  EXPECT_THAT(Entries(RecoveryFolder()), ElementsAre(std::string(kSavingPrefix) + "crash2",
                                                     std::string(kSavingPrefix) + "write1"));
  std::vector<std::string> removed;
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    if (record["msg"] == "removed the superseded recovery file") {
      removed.push_back(fs::path(std::string(record["path"])).filename().string());
    }
  }
  EXPECT_THAT(removed, UnorderedElementsAre(std::string(kSavingPrefix) + "crash1", bare));
}

TEST_F(RecoveryTest, AReplayThatFailsKeepsTheFileUntilItIsOlderThanTheDuration) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(503, R"({"message":"busy"})"));
  const std::string path = Save("jdoe", kFresh);

  Pass();
  EXPECT_THAT(Entries(RecoveryFolder()), SizeIs(1));
  EXPECT_THAT(Lines("ERROR"), ElementsAre("failed to update password"));
  const nlohmann::ordered_json failed = logs_.Find("failed to update password");
  EXPECT_EQ(failed["path"], path);
  EXPECT_EQ(failed["username"], "jdoe");

  Age(path, kExpired);
  Pass();
  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
  const nlohmann::ordered_json removed = logs_.Find("removed the expired recovery file");
  EXPECT_EQ(removed["path"], path);
  EXPECT_TRUE(removed.contains("expiredTime"));
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(2));
  const std::vector<support::RecordedEvent> events = logs_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, platform::EventType::kWarning);
  EXPECT_EQ(events.back().text.rfind("removed the expired recovery file path=" + path, 0), 0U);
}

TEST_F(RecoveryTest, FilesThatDoNotDecodeStayUntilTheyExpireAndNeverShowTheirText) {
  const std::string other_key(32, 'k');
  const struct {
    std::string name;
    std::string content;
    std::string error;
    std::string cause;  // the "err" of the line
  } cases[] = {
      {"another-key.data",
       encoding::Encrypt(other_key, R"({"username":"jdoe","password":"x","updatedAt":""})").value(),
       "failed to unmarshal as json",
       "the deciphered text is no password record (written under another key, or damaged)"},
      {"truncated.data",
       encoding::Encrypt(settings_.RecoveryKey.String(),
                         std::string(R"({"username":"jdoe","password":")") + kPassword)
           .value(),
       "failed to unmarshal as json",
       "the deciphered text is no password record (written under another key, or damaged)"},
      {"no-base64.data", "not base64!", "failed to decrypt",
       "failed to decode base64: illegal base64 data at input byte 3"},
      {"short.data", "AAAAAAAAAAAAAAAAAAAA", "failed to decrypt", "ciphertext is too short: 15"},
      {"iv-only.data", "AAAAAAAAAAAAAAAAAAAAAA==", "failed to unmarshal as json",
       "the deciphered text is no password record (written under another key, or damaged)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const support::LogCapture logs;
    const std::string path = Write(c.name, c.content, kFresh);
    Pass();
    EXPECT_THAT(Lines(logs, "ERROR"), ElementsAre(c.error));
    EXPECT_EQ(logs.Find(c.error)["path"], path);
    EXPECT_EQ(logs.Find(c.error)["err"], c.cause);
    EXPECT_THAT(Entries(RecoveryFolder()), ElementsAre(c.name));

    Age(path, kExpired);
    Pass();
    EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
    EXPECT_THAT(Lines(logs, "WARN"), ElementsAre("removed the expired recovery file"));
    for (const nlohmann::ordered_json& record : logs.Lines()) {
      EXPECT_EQ(record.dump().find(kPassword), std::string::npos) << record.dump();
    }
    for (const support::RecordedEvent& event : logs.Events()) {
      EXPECT_EQ(event.text.find(kPassword), std::string::npos) << event.text;
    }
  }
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

TEST_F(RecoveryTest, EntriesThatAreNoFilesFailEveryPassWithoutHoldingIt) {
  const std::string folder = RecoveryFolder() + "/sub.data";
  fs::create_directory(folder);
  Age(folder, kExpired);
  const std::string pipe = RecoveryFolder() + "/pipe.data";  // no writer: a read would wait
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Age(pipe, kFresh);

  Pass();
  Pass();
  // Oldest first: the folder, which cannot be deleted once expired, then the pipe.
  EXPECT_THAT(Lines("ERROR"),
              ElementsAre("failed to read file", "failed to unlink file", "failed to read file",
                          "failed to read file", "failed to unlink file", "failed to read file"));
  EXPECT_THAT(Lines("WARN"), IsEmpty());
  EXPECT_TRUE(fs::is_directory(folder));
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    if (record["msg"] == "failed to read file") {
      EXPECT_EQ(record["err"], "read " + std::string(record["path"]) + ": not a regular file");
    }
  }

  Age(pipe, kExpired);
  Pass();
  EXPECT_THAT(Entries(RecoveryFolder()), ElementsAre("sub.data"));
  EXPECT_NE(logs_.Find("removed the expired recovery file"), nullptr);
}

// Files saved in another order than their changes were made: the pass replays them oldest
// change first, so the server ends with the newest password.
TEST_F(RecoveryTest, APassReplaysInTheOrderOfTheTimesOfChange) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"r-1"})"));
  const platform::Time first = platform::Time::FromUnixMilli(1'786'000'000'250).Local();
  const platform::Time second = first.Add(platform::kSecond);
  for (const auto& [at, age] : {std::pair{second, kFresh * 2}, std::pair{first, kFresh}}) {
    ASSERT_FALSE(SaveFile(RecoveryFolder(), settings_.RecoveryKey, "jdoe", kPassword, at));
    Age(RecoveryFolder() + "/" + recoveryFileName("jdoe", at), age);
  }

  Pass();

  const std::vector<support::RecordedRequest> puts = server_.Requests("PUT", "/p/password");
  ASSERT_THAT(puts, SizeIs(2));
  EXPECT_EQ(platform::json::Parse(puts[0].body).value()["updatedAt"], first.ToRFC3339().value());
  EXPECT_EQ(platform::json::Parse(puts[1].body).value()["updatedAt"], second.ToRFC3339().value());
  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
}

// Once the run's work is abandoned (a stop's grace period ran out) the pass ends after the file
// in hand, whose request is cut short; every file stays for the next run.
TEST_F(RecoveryTest, AnAbandonedPassEndsAfterTheFileInHand) {
  auto [work, abandon] = FakeTime().WithCancel();
  server_.Handle("PUT", "/p/password", [abandon = abandon](const support::RecordedRequest&) {
    abandon();
    return support::Reply::Json(503, R"({"message":"busy"})");
  });
  Save("jdoe", kFresh);
  Save("asmith", kFresh);
  Save("twin", kFresh);

  runRecovery(work, GetRecoveryFiles(RecoveryFolder()).value(), settings_, directory_, turns_,
              index_);

  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));
  EXPECT_THAT(Entries(RecoveryFolder()), SizeIs(3));
}

TEST_F(RecoveryTest, EntriesThatAreNotTheAgentsOwnAreRefusedAndNeverReplayed) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"r-1"})"));
  const support::TempDir outside("korva-outside");
  const std::string change = outside.File("jdoe.data");  // a change that would be replayed
  fs::rename(Save("jdoe", kFresh), change);
  const std::string shadow = outside.File("shadow");
  std::ofstream(shadow) << "root:" << kPassword << ":19000:0:99999:7:::";

  const std::string linked = RecoveryFolder() + "/linked.data";
  fs::create_symlink(change, linked);
  const std::string secret = RecoveryFolder() + "/shadow.data";
  fs::create_symlink(shadow, secret);
  const std::string foreign = Save("jdoe", kFresh);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  const std::string huge = RecoveryFolder() + "/huge.data";
  fs::resize_file(Write("huge.data", "", kFresh), 300U << 20U);  // sparse: takes no room
  Age(huge, kFresh);
  const std::string agent = std::to_string(::geteuid());
  const std::map<std::string, std::string> refused{
      {linked, "read " + linked + ": a symbolic link, not followed"},
      {secret, "read " + secret + ": a symbolic link, not followed"},
      {foreign, "read " + foreign + ": owned by user 65534, not by user " + agent},
      {huge, "read " + huge + ": larger than 1048576 bytes"},
  };
  for (const auto& [path, error] : refused) {
    Age(path, kFresh);
  }

  Pass();
  std::map<std::string, std::string> failed;
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    if (record["msg"] == "failed to read file") {
      failed[record["path"]] = record["err"];
    }
  }
  EXPECT_EQ(failed, refused);
  EXPECT_THAT(Lines("ERROR"), SizeIs(refused.size()));

  // Expired, the entries go; what the links led to stays.
  for (const auto& [path, error] : refused) {
    Age(path, kExpired);
  }
  Pass();
  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
  EXPECT_THAT(Lines("WARN"), SizeIs(refused.size()));
  EXPECT_TRUE(fs::exists(change));
  EXPECT_TRUE(fs::exists(shadow));
  EXPECT_THAT(server_.Requests(), IsEmpty());
  for (const nlohmann::ordered_json& record : logs_.Lines()) {
    EXPECT_EQ(record.dump().find(kPassword), std::string::npos) << record.dump();
  }
}

TEST_F(RecoveryTest, TheLargestChangeTheAgentCanWriteStillReplays) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"r-1"})"));
  // The longest text a notification can describe, 65,535 bytes of UTF-16, of the characters that
  // take the most room in the record: each "<" is written as "\u003c", and the odd last byte
  // decodes to U+FFFD.
  std::vector<std::byte> utf16 = support::EncodeUTF16LE(std::string(32767, '<'));
  utf16.push_back(std::byte{'<'});
  ASSERT_EQ(utf16.size(), message::kMaxTextSize);
  const std::string longest = encoding::Decode(utf16).value();
  ASSERT_EQ(longest, std::string(32767, '<') + "\uFFFD");

  // The account name is part of the file name, which it must fit.
  const platform::Time at = platform::Time::FromUnixMilli(1'786'000'000'250).Local();
  ASSERT_FALSE(SaveFile(RecoveryFolder(), settings_.RecoveryKey, "jdoe", longest, at));
  const std::string path = RecoveryFolder() + "/" + recoveryFileName("jdoe", at);
  Age(path, kFresh);
  EXPECT_GT(fs::file_size(path), 250U << 10U);

  Pass();
  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
  EXPECT_EQ(logs_.Find("completed recovery")["path"], path);
  EXPECT_THAT(Lines("ERROR"), IsEmpty());
  const std::vector<support::RecordedRequest> updates = server_.Requests("PUT", "/p/password");
  ASSERT_THAT(updates, SizeIs(1));
  EXPECT_EQ(nlohmann::json::parse(updates[0].body)["password"], longest);
}

TEST_F(RecoveryTest, PassesComeOneIntervalApartUntilTheRunEnds) {
  clock_->HoldWaits(true);
  settings_.RecoveryPath.Value = folder_.File("new/recovery");
  settings_.RecoveryInterval = platform::kMinute * 10;
  server_.Respond("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"r-1"})"));
  auto [context, cancel] = FakeTime().WithCancel();

  platform::Result<std::unique_ptr<RecoveryHandler>> handler =
      SetRecoveryHandler(context, FakeTime(), settings_, directory_, turns_, index_);
  // Cancels the run also when a failed assertion leaves the test: the handler's destructor waits
  // for its timer. Declared after the handler, so that it goes first.
  const platform::CancelOnExit cancel_on_exit(cancel);
  ASSERT_TRUE(handler.has_value()) << handler.error().Text();
  struct stat status {};
  ASSERT_EQ(::stat(settings_.RecoveryPath.String().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777U, 0755U & ~CurrentUmask());
  const nlohmann::ordered_json line = logs_.Find("recovery settings");
  EXPECT_EQ(line["path"], settings_.RecoveryPath.String());
  EXPECT_EQ(line["interval"], settings_.RecoveryInterval.Count());
  EXPECT_EQ(line["duration"], settings_.RecoveryDuration.Count());

  clock_->AwaitWaiters(1);
  EXPECT_THAT(clock_->Waits(), ElementsAre(settings_.RecoveryInterval));
  ASSERT_FALSE(SaveFile(settings_.RecoveryPath.String(), settings_.RecoveryKey, "jdoe", kPassword,
                        clock_->Now()));
  EXPECT_EQ(logs_.Find("start recovery"), nullptr);

  clock_->Advance(settings_.RecoveryInterval);
  ASSERT_TRUE(support::Eventually([&] { return clock_->Waits().size() == 2; }));
  EXPECT_THAT(Entries(settings_.RecoveryPath.String()), IsEmpty());
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));

  clock_->Advance(settings_.RecoveryInterval);
  ASSERT_TRUE(support::Eventually([&] { return clock_->Waits().size() == 3; }));
  EXPECT_NE(logs_.Find("there are no recovery files"), nullptr);

  cancel();
  (*handler)->Wait();
  EXPECT_EQ(logs_.Messages().back(), "completed recovery handler");
  EXPECT_THAT(server_.Requests("PUT", "/p/password"), SizeIs(1));
}

TEST_F(RecoveryTest, AShortIntervalRunsPassAfterPassAndAFolderGoneIsAnErrorOfThePass) {
  settings_.RecoveryInterval = platform::kMillisecond;
  auto [context, cancel] = FakeTime().WithCancel();
  platform::Result<std::unique_ptr<RecoveryHandler>> handler =
      SetRecoveryHandler(context, FakeTime(), settings_, directory_, turns_, index_);
  const platform::CancelOnExit cancel_on_exit(cancel);
  ASSERT_TRUE(handler.has_value());
  const auto passes = [&] {
    return std::ranges::count(logs_.Messages(), std::string("start recovery"));
  };
  ASSERT_TRUE(support::Eventually([&] { return passes() >= 3; }));
  fs::remove(RecoveryFolder());
  ASSERT_TRUE(
      support::Eventually([&] { return logs_.Find("failed to get recovery files") != nullptr; }));
  cancel();
  (*handler)->Wait();
  EXPECT_TRUE(clock_->Waits().front() == platform::kMillisecond);
}

TEST_F(RecoveryTest, AFolderThatCannotBeMadeIsAnError) {
  std::ofstream(folder_.File("file")) << "in the way";
  settings_.RecoveryPath.Value = folder_.File("file/recovery");
  const platform::Result<std::unique_ptr<RecoveryHandler>> handler =
      SetRecoveryHandler(FakeTime(), FakeTime(), settings_, directory_, turns_, index_);
  ASSERT_FALSE(handler.has_value());
  EXPECT_EQ(handler.error().Text(), "failed to make recovery directory: mkdir " +
                                        folder_.File("file") + ": Not a directory");
}

}  // namespace
}  // namespace korva::agent
