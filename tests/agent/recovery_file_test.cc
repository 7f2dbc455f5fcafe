/*
 * Checks how a password change is kept on disk as an enciphered recovery file, from naming and
 * saving it to listing and deleting it. Most tests save through a fixture that owns a temporary
 * folder and a log capture, then compare the folder's entries, the deciphered text and the log
 * lines. Time is passed in as fixed values, set on the files or taken from a fake clock, so no
 * result depends on when the tests run. Failures are compared by their text, since each step puts
 * its own prefix before the cause.
 */
#include "agent/recovery_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encoding/cipher.h"
#include "platform/file.h"
#include "platform/json/record.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "tests/support/fake_clock.h"

namespace korva::agent {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Exactly 32 characters, because AES-256 takes a 32-byte key; another length makes the save fail
// before a file is written.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// Seconds east of UTC: 9 * 3600 = 32400, which the saved JSON shows as "+09:00".
constexpr int kTokyo = 9 * 3600;

// Milliseconds become nanoseconds here, so At(250) carries 250,000,000 ns and is printed as ".25".
// Two calls with the same arguments give the same instant, and so the same file name for one
// account.
platform::Time At(int millisecond, int offset = kTokyo) {
  return platform::Time::FromCivil({.year = 2026,
                                    .month = 8,
                                    .day = 5,
                                    .hour = 15,
                                    .minute = 20,
                                    .second = 51,
                                    .nanosecond = millisecond * 1'000'000},
                                   offset);
}

// Sorted by name because a directory iterator promises no order, and the tests compare the whole
// list. Subfolders are listed by name but not entered.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

void SetModTime(const std::string& path, std::int64_t unix_seconds) {
  // The first element is the access time, the second the modification time; the listing is ordered
  // by the second.
  const timespec times[2] = {{.tv_sec = unix_seconds, .tv_nsec = 0},
                             {.tv_sec = unix_seconds, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The fraction of a second loses its trailing zeros and vanishes when it is zero: 250 ms gives
// ".25", 100 ms ".1", 5 ms ".005" and 0 ms nothing, not even the dot.
TEST(RecoveryFileNameTest, NamesTheAccountAndTheTimeInItsOwnZone) {
  const struct {
    // A view with an explicit length can hold the name with a NUL inside; built from the bare
    // literal it would end at "a".
    std::string_view username;
    platform::Time at;
    std::string_view name;
  } cases[] = {
      {"svc01", At(250), "svc01-2026-08-05-152051.25.data"},
      {"svc01", At(0), "svc01-2026-08-05-152051.data"},
      {"svc01", At(5), "svc01-2026-08-05-152051.005.data"},
      {"svc01", At(100), "svc01-2026-08-05-152051.1.data"},
      {"svc01", At(0, 0), "svc01-2026-08-05-152051.data"},  // the zone it carries, not ours
      {"John Doe (50%)", At(0), "John Doe (50%25)-2026-08-05-152051.data"},
      {"", At(0), "-2026-08-05-152051.data"},
      // What could lead out of the folder is escaped; "." and ".." alone stay one element.
      {"..", At(0), "..-2026-08-05-152051.data"},
      {"../../etc/cron.d/x", At(0), "..%2F..%2Fetc%2Fcron.d%2Fx-2026-08-05-152051.data"},
      {"C:\\Windows\\x", At(0), "C%3A%5CWindows%5Cx-2026-08-05-152051.data"},
      {std::string_view("a\0b", 3), At(0), "a%00b-2026-08-05-152051.data"},
      // "%" is escaped too, so that no two names meet in one file.
      {"a/b", At(0), "a%2Fb-2026-08-05-152051.data"},
      {"a%2Fb", At(0), "a%252Fb-2026-08-05-152051.data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recoveryFileName(c.username, c.at), c.name) << c.username;
  }
}

class RecoveryStoreTest : public ::testing::Test {
 protected:
  platform::Error Save(std::string_view username, std::string_view password,
                       const platform::Time& at) {
    // SaveFile takes the folder and the key on each call, so tests that need a bad key or another
    // folder call it directly instead of this helper.
    return SaveFile(folder_.Path().string(), server::config::Secret(std::string(kKey)), username,
                    password, at);
  }

  support::LogCapture logs_;
  support::TempDir folder_{"korva-recovery"};
};

TEST_F(RecoveryStoreTest, SavesOneOwnerOnlyLineOfEncipheredJSON) {
  ASSERT_FALSE(Save("svc01", "Pa$$w0rd\"", At(250)));

  ASSERT_THAT(Entries(folder_.Path()), ElementsAre("svc01-2026-08-05-152051.25.data"));
  const fs::path file = folder_.Path() / "svc01-2026-08-05-152051.25.data";
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(status.st_mode & 0777U, 0600U);
  const std::string text = platform::ReadFile(file).value();
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Pa$$"), std::string::npos);
  // Compared as a whole string, so the order of the fields, the escaped quote in the password and
  // the zone offset are all part of the format.
  EXPECT_EQ(
      encoding::Decrypt(kKey, text).value(),
      R"({"username":"svc01","password":"Pa$$w0rd\"","updatedAt":"2026-08-05T15:20:51.25+09:00"})");
}

// The name is built from the account and the millisecond, so both saves aim at one file and the
// second wins. The single entry also shows that no temporary file stays behind.
TEST_F(RecoveryStoreTest, ALaterChangeOfTheSameMillisecondReplacesTheFile) {
  ASSERT_FALSE(Save("svc01", "first", At(250)));
  ASSERT_FALSE(Save("svc01", "second", At(250)));
  ASSERT_THAT(Entries(folder_.Path()), ElementsAre("svc01-2026-08-05-152051.25.data"));
  EXPECT_THAT(
      encoding::Decrypt(
          kKey, platform::ReadFile(folder_.Path() / "svc01-2026-08-05-152051.25.data").value())
          .value(),
      ::testing::HasSubstr("\"password\":\"second\""));
}

// "a/b" becomes "a%2Fb", while "a%2Fb" becomes "a%252Fb" because its "%" is escaped as well.
TEST_F(RecoveryStoreTest, NamesThatEscapeAlikeKeepAFileEach) {
  ASSERT_FALSE(Save("a/b", "first", At(0)));
  ASSERT_FALSE(Save("a%2Fb", "second", At(0)));

  const std::vector<std::string> names = Entries(folder_.Path());
  ASSERT_THAT(names, SizeIs(2));
  std::vector<std::string> usernames;
  for (const std::string& name : names) {
    const std::string json =
        encoding::Decrypt(kKey, platform::ReadFile(folder_.Path() / name).value()).value();
    // The account is read from the deciphered content, which holds it unescaped. The files come in
    // name order, "a%252Fb" first, hence the comparison without order below.
    usernames.push_back(platform::json::Parse(json).value()["username"]);
  }
  EXPECT_THAT(usernames, UnorderedElementsAre("a/b", "a%2Fb"));
}

TEST_F(RecoveryStoreTest, EveryAccountNameLandsDirectlyInTheFolder) {
  // The target is one level down, so that a name climbing out with ".." would leave a visible
  // entry in the outer folder. "sub" exists beforehand so that "sub/x" would have somewhere to
  // land if its slash were kept.
  const fs::path inner = folder_.Path() / "recovery";
  fs::create_directories(inner / "sub");
  for (const std::string_view name :
       {"../escaped", "sub/x", "/abs", "..", ".", R"(C:\x)", R"(\\host\share)", R"(..\..\x)"}) {
    ASSERT_FALSE(
        SaveFile(inner.string(), server::config::Secret(std::string(kKey)), name, "pw", At(0)))
        << name;
  }
  EXPECT_THAT(Entries(folder_.Path()), ElementsAre("recovery"));
  EXPECT_THAT(Entries(inner / "sub"), IsEmpty());
  EXPECT_EQ(Entries(inner).size(), 9U);  // eight files and "sub"
}

TEST_F(RecoveryStoreTest, SaveFailuresNameTheirStepAndLeaveNothingBehind) {
  // RFC 3339 has room for four year digits only, so this time cannot be written as JSON and the
  // save stops before enciphering.
  const platform::Time year_10000 = platform::Time::FromCivil({.year = 10000});
  EXPECT_THAT(Save("svc01", "pw", year_10000).Text(), StartsWith("failed to marshal as json: "));
  EXPECT_EQ(SaveFile(folder_.Path().string(), server::config::Secret("short"), "svc01", "pw", At(0))
                .Text(),
            "failed to encrypt: failed to create chiper: invalid key size 5: AES-256 takes 32 "
            "bytes");
  // A folder in the way of the file's name: the rename fails and the temporary file goes.
  fs::create_directory(folder_.Path() / "svc01-2026-08-05-152051.data");
  EXPECT_THAT(Save("svc01", "pw", At(0)).Text(), StartsWith("failed to write file: rename "));
  EXPECT_THAT(Entries(folder_.Path()), ElementsAre("svc01-2026-08-05-152051.data"));

  // Saving does not create the folder; it has to exist beforehand.
  EXPECT_THAT(SaveFile((folder_.Path() / "missing").string(),
                       server::config::Secret(std::string(kKey)), "svc01", "pw", At(0))
                  .Text(),
              StartsWith("failed to write file: open "));
}

TEST_F(RecoveryStoreTest, ListsEveryEntryOldestFirst) {
  ASSERT_FALSE(Save("new", "pw", At(0)));
  ASSERT_FALSE(Save("old", "pw", At(0)));
  fs::create_directory(folder_.Path() / "folder");
  std::ofstream(folder_.Path() / "foreign.txt") << "not a recovery file";
  const std::string base = folder_.Path().string() + "/";
  // The times run against the names: by name "folder" would come first and "old" last, so the
  // expected order can only come from the modification times. Folders and foreign files are listed
  // too; telling them apart is left to the caller.
  SetModTime(base + "new-2026-08-05-152051.data", 3000);
  SetModTime(base + "old-2026-08-05-152051.data", 1000);
  SetModTime(base + "folder", 2000);
  SetModTime(base + "foreign.txt", 4000);

  const std::vector<RecoveryFile> files = GetRecoveryFiles(folder_.Path().string()).value();
  std::vector<std::string> paths;
  for (const RecoveryFile& file : files) {
    paths.push_back(file.Path);
    // Must hold before the entries' information is dereferenced below.
    ASSERT_TRUE(file.Info.has_value());
  }
  EXPECT_THAT(paths, ElementsAre(base + "old-2026-08-05-152051.data", base + "folder",
                                 base + "new-2026-08-05-152051.data", base + "foreign.txt"));
  EXPECT_TRUE(files[1].Info->IsDir);
  EXPECT_EQ(files[1].Info->Name, "folder");
  EXPECT_TRUE(files[0].Info->ModTime.Equal(platform::Time::FromUnix(1000)));
  EXPECT_THAT(logs_.Messages(), IsEmpty());

  EXPECT_THAT(GetRecoveryFiles(base + "missing").error().Text(),
              StartsWith("failed to read recovery directory: open " + base + "missing: "));
}

// A folder so deep that the paths of its entries pass PATH_MAX: the folder lists, but no
// entry's information can be read by its path.
TEST_F(RecoveryStoreTest, AnEntryWithoutInformationIsListedLastAfterAnErrorLine) {
  int fd = ::open(folder_.Path().c_str(), O_RDONLY | O_DIRECTORY);
  std::string deep = folder_.Path().string();
  // Each round adds a slash and up to 250 characters, so the path ends at kDepth or one above it.
  // The slash and 200-character name of the file then push its path past PATH_MAX by over 100.
  constexpr std::size_t kDepth = PATH_MAX - 96;  // the folder's path stays within PATH_MAX
  while (deep.size() < kDepth) {
    const std::string element(std::min<std::size_t>(250, kDepth - deep.size()), 'd');
    // Made relative to the open parent, so the system sees one short element at a time and the
    // length of the whole path does not matter.
    ASSERT_EQ(::mkdirat(fd, element.c_str(), 0700), 0);
    const int inner = ::openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    // The parent is closed once its child is open, so the descent holds at most two descriptors.
    fd = inner;
    deep += "/" + element;
  }
  const std::string name(200, 'f');
  ::close(::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600));
  ::close(fd);

  const std::vector<RecoveryFile> files = GetRecoveryFiles(deep).value();
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].Path, deep + "/" + name);
  EXPECT_FALSE(files[0].Info.has_value());
  const auto line = logs_.Find("failed to get file info");
  EXPECT_EQ(line["level"], "ERROR");
  EXPECT_EQ(line["name"], name);
  // The error line is also reported as an event.
  EXPECT_EQ(logs_.Events().size(), 1U);
}

TEST_F(RecoveryStoreTest, RemovesFilesButNeverFolders) {
  ASSERT_FALSE(Save("svc01", "pw", At(0)));
  const std::string file = folder_.File("svc01-2026-08-05-152051.data");
  EXPECT_TRUE(removeRecoveryFile(file, std::nullopt));
  EXPECT_FALSE(fs::exists(file));

  fs::create_directory(folder_.Path() / "folder");
  EXPECT_FALSE(removeRecoveryFile(folder_.File("folder"), std::nullopt));
  // The file is already gone from the first removal, so this fails and logs the second of the two
  // lines expected below.
  EXPECT_FALSE(removeRecoveryFile(file, std::nullopt));
  EXPECT_TRUE(fs::is_directory(folder_.Path() / "folder"));
  EXPECT_THAT(logs_.Messages(), ElementsAre("failed to unlink file", "failed to unlink file"));
  // Both failures share one message; the path is that of the first, the folder.
  EXPECT_EQ(logs_.Find("failed to unlink file")["path"], folder_.File("folder"));
}

TEST_F(RecoveryStoreTest, DeletesOnlyWhatHasOutlivedTheRecoveryDuration) {
  auto clock = std::make_shared<support::FakeClock>(platform::Time::FromUnix(1'000'000));
  const platform::Context context = platform::Context::Background().WithClock(clock);
  const config::Agent settings{.RecoveryDuration = platform::kHour * 72};
  const platform::Time now = clock->Now();
  // Age is judged by the information handed in, not by the file on disk, so files created just now
  // can pass for old ones.
  const auto info = [](platform::Time mod_time, bool is_dir = false) {
    return std::optional<FileInfo>(FileInfo{.Name = "x", .ModTime = mod_time, .IsDir = is_dir});
  };
  std::ofstream(folder_.Path() / "fresh") << "x";
  std::ofstream(folder_.Path() / "due") << "x";
  std::ofstream(folder_.Path() / "expired") << "x";
  std::ofstream(folder_.Path() / "unknown") << "x";
  fs::create_directory(folder_.Path() / "folder");

  removeRecoveryFileIfExpired(context, folder_.File("fresh"), info(now.Add(-platform::kHour)),
                              settings);
  // Exactly 72 hours old is still kept; expiry needs more than the duration, as the file one
  // second older shows below.
  removeRecoveryFileIfExpired(context, folder_.File("due"),
                              info(now.Add(-settings.RecoveryDuration)), settings);
  // Without information the age is unknown, and the file is kept without a log line.
  removeRecoveryFileIfExpired(context, folder_.File("unknown"), std::nullopt, settings);
  EXPECT_THAT(Entries(folder_.Path()), ElementsAre("due", "expired", "folder", "fresh", "unknown"));
  EXPECT_THAT(logs_.Messages(), IsEmpty());

  const platform::Time old = now.Add(-settings.RecoveryDuration - platform::kSecond);
  removeRecoveryFileIfExpired(context, folder_.File("expired"), info(old), settings);
  // An expired folder is tried as well, but unlinking it fails, so it stays and leaves an error
  // message.
  removeRecoveryFileIfExpired(context, folder_.File("folder"), info(old, true), settings);
  EXPECT_THAT(Entries(folder_.Path()), ElementsAre("due", "folder", "fresh", "unknown"));
  EXPECT_THAT(logs_.Messages(),
              ElementsAre("removed the expired recovery file", "failed to unlink file"));
  const auto warning = logs_.Lines()[0];
  EXPECT_EQ(warning["level"], "WARN");
  EXPECT_EQ(warning["path"], folder_.File("expired"));
  // The time logged is when the file expired, not when it was removed: with the clock at 1,000,000
  // and 72 hours being 259,200 seconds, the file dates from 740,799 and expired at 999,999.
  EXPECT_EQ(warning["expiredTime"], old.Add(settings.RecoveryDuration).ToRFC3339().value());
}

}  // namespace
}  // namespace korva::agent
