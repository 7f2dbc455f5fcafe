// The agent program end to end: the built binary against a real directory (slapd over ldap://
// and ldaps://), the stand-in identity-management server and a ZeroMQ notifier, all started by
// the tests.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_program.h"
#include "encoding/cipher.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/time.h"
#include "revision.h"
#include "support/agent_directory.h"
#include "support/notifier.h"
#include "support/slapd.h"
#include "support/temp_dir.h"
#include "tests/support/stand_in_server.h"

namespace korva::cmd::agent {
namespace {

namespace fs = std::filesystem;
using support::Slapd;
using testing::AgentProgram;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::Gate;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogLine;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The descriptors that process `pid` holds open.
std::size_t OpenDescriptors(pid_t pid) {
  std::error_code error;
  const fs::directory_iterator descriptors("/proc/" + std::to_string(pid) + "/fd", error);
  return error ? 0 : static_cast<std::size_t>(std::distance(descriptors, {}));
}

// Raises this process's open-file limit to at least `least` while it lives, and puts the limit
// back when it goes.
class OpenFileLimitAtLeast {
 public:
  explicit OpenFileLimitAtLeast(rlim_t least) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &before_) == 0;
    rlimit raised = before_;
    raised.rlim_cur = std::max(raised.rlim_cur, least);
    raised.rlim_max = std::max(raised.rlim_max, least);
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
  }
  OpenFileLimitAtLeast(const OpenFileLimitAtLeast&) = delete;
  OpenFileLimitAtLeast& operator=(const OpenFileLimitAtLeast&) = delete;
  ~OpenFileLimitAtLeast() { ::setrlimit(RLIMIT_NOFILE, &before_); }

  bool Ok() const { return ok_; }

 private:
  rlimit before_{};
  bool ok_ = false;
};

// Secrets that must never show anywhere but where they belong.
constexpr char kPassword[] = "Zebra-Agent-Secret-7q";  // the changes' new password
constexpr char kApiPassword[] = "Api-Basic-Secret-3x";
// Exactly 32 characters long; the same key one character shorter is among the settings the agent
// refuses.
constexpr char kRecoveryKey[] = "k3y-0f-the-rec0very-f1les-32byte";
constexpr std::int64_t kChangedAt = 1'786'000'000'250;  // 2026-08-05T...:51.25Z

// Names of the folder's entries without their path, sorted because directory iteration has no
// fixed order and the tests compare whole lists.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception, so a check for "no entries" also passes when the folder was never created.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// Moves the last write time into the past, on a folder as well as a file. Call it after the
// content is written, since a later write would make the entry young again.
void SetAge(const std::string& path, std::chrono::seconds age) {
  const auto then = fs::file_time_type::clock::now() - age;
  fs::last_write_time(path, then);
}

class AgentProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::TrustTestCertificate();
    platform::Result<std::unique_ptr<support::AgentDirectory>> directory =
        support::AgentDirectory::Launch();
    // The value is moved out below, so a failed launch has to stop here; `directory_` then stays
    // null.
    ASSERT_TRUE(directory.has_value()) << directory.error().Text();
    directory_ = *std::move(directory);
  }
  static void TearDownTestSuite() { directory_.reset(); }

  // Default answers for a working server. A test that needs failures or delays registers another
  // handler for the same path before it starts its agent.
  void SetUp() override {
    // The handler does not run on the test's thread, which is why the counter is atomic. It gives
    // successive updates the ids n-1, n-2 and so on.
    server_.Handle("PUT", "/p/password", [this](const support::RecordedRequest& /*request*/) {
      return support::Reply::Json(200, fmt::format(R"({{"notificationID":"n-{}"}})", ++updates_));
    });
    server_.Respond("POST", "/p/history", support::Reply::Json(200, "{}"));
  }

  // The settings of a run against `slapd` (over TLS or not) and the stand-in server.
  std::map<std::string, std::string> SettingsFor(const Slapd& slapd, bool tls = true) const {
    // The short waits and the 100ms recovery interval let retries and recovery passes happen
    // within a test. CLIENT_RETRY_MAX counts the tries after the first, so 1 means two attempts.
    // Scheme and port are both chosen by `tls` and must change together.
    return {
        {"API_SCHEME", "http"},
        {"API_HOST", "127.0.0.1"},
        {"API_PORT", std::to_string(server_.Port())},
        {"API_BASIC_AUTH_USER", "agent"},
        {"API_BASIC_AUTH_PASSWORD", kApiPassword},
        {"CLIENT_RETRY_WAIT_MIN", "1ms"},
        {"CLIENT_RETRY_WAIT_MAX", "2ms"},
        {"CLIENT_RETRY_MAX", "1"},
        {"KORVA_SOCKET_PATH", SocketPath()},
        {"KORVA_RECOVERY_PATH", RecoveryFolder()},
        {"KORVA_RECOVERY_KEY", kRecoveryKey},
        {"KORVA_RECOVERY_INTERVAL", "100ms"},
        {"AD_SCHEME", tls ? "ldaps" : "ldap"},
        {"AD_PORT", std::to_string(tls ? slapd.LdapsPort() : slapd.LdapPort())},
        {"AD_BIND_DN", Slapd::kBindDN},
        {"AD_BIND_PASSWORD", Slapd::kBindPassword},
        {"AD_SEARCH_BASE", Slapd::kBaseDN},
        {"LDAPTLS_CACERT", support::TrustTestCertificate()},
    };
  }
  std::map<std::string, std::string> Settings(bool tls = true) const {
    return SettingsFor(*directory_->slapd, tls);
  }

  // Lies in the test's own folder, so agents of different tests never meet on one socket or lock,
  // while two agents within a test do.
  std::string SocketPath() const { return folder_.File("run/agent.sock"); }
  std::string RecoveryFolder() const { return folder_.File("recovery"); }

  // Waits until the agent takes messages: its queue is bound and its directory reached.
  static void AwaitReady(const AgentProgram& agent) {
    // A fatal assertion ends only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_TRUE(agent.Started()) << agent.StartError();
    ASSERT_TRUE(agent.WaitFor("use authProvider")) << agent.Output();
  }

  // The defaults describe a well-formed change in little-endian order, sent in one piece.
  // `split_at` lists the byte offsets at which the notification is cut. The result tells whether
  // the send worked, so callers assert it.
  static bool Send(support::Notifier& notifier, std::string_view username,
                   std::int64_t unix_milli = kChangedAt, std::string_view password = kPassword,
                   platform::ByteOrder order = platform::ByteOrder::LittleEndian(),
                   const std::vector<std::size_t>& split_at = {}) {
    return notifier.SendNotification({.Username = std::string(username),
                                      .Password = std::string(password),
                                      .UnixMilli = unix_milli},
                                     order, split_at);
  }

  // Parsed bodies of the password updates the server has recorded since the test began, over all
  // agents the test has run. A body that is not JSON throws and so fails the test.
  std::vector<nlohmann::json> PasswordBodies() const {
    std::vector<nlohmann::json> bodies;
    for (const support::RecordedRequest& request : server_.Requests("PUT", "/p/password")) {
      bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }

  // No secret in the program's output or in any request but the password updates, and no
  // other secret in those.
  void ExpectNoSecretShown(const AgentProgram& agent) const {
    // Taken once, so call this after the agent has ended, when its output is complete.
    const std::string output = agent.Output();
    for (const std::string_view secret :
         {std::string_view(kPassword), std::string_view(kApiPassword),
          std::string_view(kRecoveryKey), std::string_view(Slapd::kBindPassword)}) {
      EXPECT_THAT(output, Not(HasSubstr(secret)));
      for (const support::RecordedRequest& request : server_.Requests()) {
        // Method, path, body and headers are joined so that one search covers the whole request.
        std::string whole = request.method + " " + request.path + "\n" + request.body;
        for (const auto& [name, value] : request.headers) {
          whole += "\n" + name + ": " + value;
        }
        // Only the pair of the new password and its own path is exempt. The API password, recovery
        // key and bind password are still searched for in the update requests.
        if (secret == kPassword && request.path == "/p/password") {
          continue;
        }
        EXPECT_THAT(whole, Not(HasSubstr(secret))) << request.path;
      }
    }
  }

  // Static because the suite's set-up and tear-down are static; inline lets it be defined inside
  // the class.
  static inline std::unique_ptr<support::AgentDirectory> directory_;  // the suite's own server
  support::TempDir folder_{"korva-agent-run"};
  support::StandInServer server_;
  std::atomic<int> updates_ = 0;
  Gate gate_;  // declared after the server: opened before the server goes
};

TEST_F(AgentProgramTest, VersionPrintsTheRevisionAndTheVersionAndReadsNoSetting) {
  AgentProgram agent({}, {"-version"});
  ASSERT_TRUE(agent.Started()) << agent.StartError();
  EXPECT_EQ(agent.Wait(), 0);
  EXPECT_EQ(agent.Output(), fmt::format("revision: {}\nversion: {}\n", Revision, Version));
}

TEST_F(AgentProgramTest, RefusesUnknownOptionsAndSettingsItCannotRun) {
  std::map<std::string, std::string> short_key = Settings();
  short_key["KORVA_RECOVERY_KEY"] = std::string(31, 'k');
  std::map<std::string, std::string> relative_socket = Settings();
  relative_socket["KORVA_SOCKET_PATH"] = "agent.sock";
  std::map<std::string, std::string> no_pause = Settings();
  no_pause["KORVA_RECOVERY_INTERVAL"] = "0";
  const struct {
    std::string name;
    std::map<std::string, std::string> settings;
    std::vector<std::string> arguments;
    int status;
    std::string output;
  } cases[] = {
      {"unknown option", Settings(), {"-bogus"}, 2, "flag provided but not defined: -bogus"},
      {"help", Settings(), {"-h"}, 0, "Usage of agent:"},
      {"no settings", {}, {}, 1, "msg=\"failed to set config: KORVA_SOCKET_PATH: set the absolute"},
      {"short key", short_key, {}, 1, "failed to set config: KORVA_RECOVERY_KEY: "},
      {"relative socket",
       relative_socket,
       {},
       1,
       "set the absolute path instead of the relative path: agent.sock"},
      {"no pause between recovery passes",
       no_pause,
       {},
       1,
       "msg=\"failed to set config: KORVA_RECOVERY_INTERVAL: must be greater than zero, not "
       "0s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentProgram agent(c.settings, c.arguments);
    ASSERT_TRUE(agent.Started()) << agent.StartError();
    EXPECT_EQ(agent.Wait(), c.status);
    EXPECT_THAT(agent.Output(), HasSubstr(c.output));
    EXPECT_THAT(agent.Output(), Not(HasSubstr(std::string(31, 'k'))));
  }
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

// Runs the same four changes twice, once over TLS with little-endian messages and once without TLS
// with big-endian ones, so both settings are covered in two runs.
TEST_F(AgentProgramTest, DeliversChangesInNormalFormAndSkipsAccountsNotSynchronised) {
  const struct {
    bool tls;
    std::string byte_order;
    platform::ByteOrder order;
  } runs[] = {{true, "LittleEndian", platform::ByteOrder::LittleEndian()},
              {false, "BigEndian", platform::ByteOrder::BigEndian()}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.byte_order);
    std::map<std::string, std::string> settings = Settings(run.tls);
    settings["KORVA_BYTE_ORDER"] = run.byte_order;
    // The server keeps its records from one run to the next. The first run starts at 0 and ends at
    // 2, the second starts at 2 and ends at 4, and the bodies are indexed from this count.
    const std::size_t puts_before = server_.Requests("PUT", "/p/password").size();
    AgentProgram agent(settings);
    AwaitReady(agent);
    {
      support::Notifier notifier(SocketPath());
      ASSERT_TRUE(Send(notifier, support::kSmithAccount, kChangedAt, kPassword, run.order,
                       {1, 9, 20}));  // cut inside the time, the lengths and the name
      // An unknown name and a computer account: both are skipped without an update. They are sent
      // between the two good changes, so the second update shows that the agent got past them.
      ASSERT_TRUE(Send(notifier, "nobody", kChangedAt, kPassword, run.order));
      ASSERT_TRUE(Send(notifier, "WS01$", kChangedAt, kPassword, run.order));
      ASSERT_TRUE(Send(notifier, "jdoe", 0, kPassword, run.order));
    }
    // Two of the four changes lead to an update. Waiting for both before the stop keeps this test
    // independent of how a stop treats queued changes.
    ASSERT_TRUE(agent.WaitFor("\U0001F511 a password is updated", 2)) << agent.Output();
    EXPECT_EQ(agent.Stop(SIGTERM), 0) << agent.Output();

    const std::vector<std::string> messages = agent.Messages();
    EXPECT_EQ(messages.front(), "set verbose mode");
    EXPECT_EQ(messages.back(), "completed agent");
    EXPECT_THAT(messages, Contains("got signal"));
    EXPECT_THAT(agent.Find("\U0001F511 a password is updated"), SizeIs(2));
    // Skipping an account is normal operation, so it may not show as a warning or an error.
    for (const LogLine& line : agent.Lines()) {
      EXPECT_NE(line.at("level"), "ERROR") << line.at("msg");
      EXPECT_NE(line.at("level"), "WARN") << line.at("msg");
    }
    const LogLine config = agent.Find("config").at(0);
    EXPECT_EQ(config.at("ad_scheme"), run.tls ? "ldaps" : "ldap");
    // The port is logged as text, so it is compared with the setting's string.
    EXPECT_EQ(config.at("ad_port"), settings["AD_PORT"]);
    EXPECT_EQ(config.at("ad_host"), "127.0.0.1");
    EXPECT_EQ(config.at("path"), SocketPath());
    EXPECT_EQ(config.at("client_retry_max"), "1");
    // An orderly stop removes the socket file, and delivered changes leave nothing behind for
    // recovery.
    EXPECT_FALSE(fs::exists(SocketPath()));
    EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());

    const std::vector<nlohmann::json> bodies = PasswordBodies();
    ASSERT_THAT(bodies, SizeIs(puts_before + 2));
    // Updates arrive in the order the changes were sent, so the first new body belongs to the
    // Smith account and the next to jdoe.
    const nlohmann::json& smith = bodies[puts_before];
    EXPECT_EQ(smith["dn"], support::kSmithNormalDN);
    EXPECT_EQ(smith["password"], kPassword);
    // The expected text is built in the local zone, so the test holds wherever it runs.
    EXPECT_EQ(smith["updatedAt"],
              platform::Time::FromUnixMilli(kChangedAt).Local().ToRFC3339().value());
    const nlohmann::json& john = bodies[puts_before + 1];
    EXPECT_EQ(john["dn"], "cn=John Doe,ou=people,dc=korva,dc=test");
    // A time count of 0 is 1970, not now.
    EXPECT_EQ(john["updatedAt"], platform::Time::FromUnixMilli(0).Local().ToRFC3339().value());
    ExpectNoSecretShown(agent);
  }
  // Failures are posted here, so an empty list after both runs shows that skipped accounts do not
  // count as failures.
  EXPECT_THAT(server_.Requests("POST", "/p/history"), IsEmpty());
}

// Follows a change through its whole failure path: the update fails, the change is kept encrypted
// on disk, recovery passes retry it, and the file goes once the server accepts it.
TEST_F(AgentProgramTest, AServerFailureLeavesOneRecoveryFileThatALaterPassDelivers) {
  const struct {
    std::string name;
    support::Reply failure;
    std::string error;  // in the Error line of the change
  } cases[] = {
      {"status 503", support::Reply::Json(503, R"({"message":"busy"})"),
       "giving up after 2 attempt(s), got 503"},
      {"no answer", support::Reply{.drop_connection = true}, "no response, unexpected error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written by the test while the handler reads it from another thread, hence atomic.
    std::atomic<bool> failing = true;
    server_.Handle("PUT", "/p/password", [&](const support::RecordedRequest& /*request*/) {
      return failing ? c.failure : support::Reply::Json(200, R"({"notificationID":"late"})");
    });
    AgentProgram agent(Settings());
    AwaitReady(agent);
    support::Notifier notifier(SocketPath());
    ASSERT_TRUE(Send(notifier, "jdoe"));

    // The change, then at least one pass, fail; the file stays, and only one.
    ASSERT_TRUE(agent.WaitFor("failed to update password", 2)) << agent.Output();
    // Two failures have been logged by now, the change's own and one from a recovery pass, so a
    // single entry shows that a failed retry does not save the change a second time.
    const std::vector<std::string> files = Entries(RecoveryFolder());
    // The name of the file shows the account in the clear, while the content below must not.
    ASSERT_THAT(files, ElementsAre(StartsWith("jdoe-")));
    const std::string raw = platform::ReadFile(RecoveryFolder() + "/" + files[0]).value();
    EXPECT_THAT(raw, Not(HasSubstr(kPassword)));
    EXPECT_THAT(raw, Not(HasSubstr("jdoe")));
    const LogLine failed = agent.Find("failed to update password").at(0);
    EXPECT_EQ(failed.at("username"), "jdoe");
    EXPECT_EQ(failed.at("dn"), "cn=John Doe,ou=people,dc=korva,dc=test");
    EXPECT_THAT(failed.at("err"), StartsWith("failed to request: failed to request: "));
    // For the 503 case, one first attempt plus one retry from CLIENT_RETRY_MAX makes the "2
    // attempt(s)" in the message.
    EXPECT_THAT(failed.at("err"), HasSubstr(c.error));

    // Switched only after the file has been read and checked. Earlier, a recovery pass could
    // deliver the change and remove the file first.
    failing = false;
    ASSERT_TRUE(agent.WaitFor("completed recovery")) << agent.Output();
    // The entry must be gone by the time the completion is logged, so no further waiting is needed
    // here.
    EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
    const LogLine completed = agent.Find("completed recovery").at(0);
    EXPECT_EQ(completed.at("username"), "jdoe");
    // This id comes from the answer given after the switch, so the delivery was a retry and not
    // the first attempt.
    EXPECT_EQ(completed.at("notificationid"), "late");
    EXPECT_EQ(agent.Stop(SIGTERM), 0);

    // Every attempt carried the change's own time; every failure was posted.
    for (const nlohmann::json& body : PasswordBodies()) {
      EXPECT_EQ(body["updatedAt"],
                platform::Time::FromUnixMilli(kChangedAt).Local().ToRFC3339().value());
    }
    const std::vector<support::RecordedRequest> history = server_.Requests("POST", "/p/history");
    ASSERT_FALSE(history.empty());
    const nlohmann::json posted = nlohmann::json::parse(history[0].body);
    EXPECT_EQ(posted["message"], "failed to update password");
    EXPECT_EQ(posted["failedType"], "TollvaneFailed");
    EXPECT_EQ(posted["detail"]["username"], "jdoe");
    EXPECT_EQ(posted["detail"]["ids"]["dn"], "cn=John Doe,ou=people,dc=korva,dc=test");
    ExpectNoSecretShown(agent);
  }
}

// Puts three bad entries in the folder before the agent starts, each failing at a different step:
// reading, decrypting or parsing. Two are older than the allowed duration and one is new.
TEST_F(AgentProgramTest, ForeignEntriesInTheRecoveryFolderFailWithoutHarmAndExpire) {
  fs::create_directories(RecoveryFolder());
  const std::string wrong_key = RecoveryFolder() + "/jdoe-2026-08-05-152051.25.data";
  // Encrypted with a different key of the right length. The temporary stream closes at the end of
  // the statement, so the content is on disk before the age is set.
  std::ofstream(wrong_key)
      << encoding::Encrypt(std::string(32, 'w'), R"({"username":"jdoe"})").value();
  const std::string fresh = RecoveryFolder() + "/fresh.data";
  std::ofstream(fresh) << "not base64";
  const std::string folder = RecoveryFolder() + "/sub.data";
  // A folder whose name ends like a recovery file: it can be neither read nor unlinked, so it
  // fails in every pass and stays.
  fs::create_directory(folder);
  // Two hours against the duration of 1h set below makes these two expired, while fresh.data stays
  // within its time.
  for (const std::string& path : {wrong_key, folder}) {
    SetAge(path, std::chrono::hours(2));
  }
  std::map<std::string, std::string> settings = Settings();
  settings["KORVA_RECOVERY_DURATION"] = "1h";

  AgentProgram agent(settings);
  AwaitReady(agent);
  // The folder fails to unlink once per pass. By its second failure each of the other entries has
  // been visited at least once, whatever order the passes take.
  ASSERT_TRUE(agent.WaitFor("failed to unlink file", 2)) << agent.Output();
  // fresh.data is kept although it cannot be decrypted: failing alone does not remove an entry,
  // age does.
  EXPECT_THAT(Entries(RecoveryFolder()), ElementsAre("fresh.data", "sub.data"));
  const std::vector<LogLine> removed = agent.Find("removed the expired recovery file");
  ASSERT_THAT(removed, SizeIs(1));
  EXPECT_EQ(removed[0].at("path"), wrong_key);
  EXPECT_EQ(removed[0].at("level"), "WARN");
  // Decrypting with the wrong key reports no error by itself; the mistake shows only when the
  // result is parsed as JSON.
  EXPECT_EQ(agent.Find("failed to unmarshal as json").at(0).at("path"), wrong_key);
  EXPECT_EQ(agent.Find("failed to read file").at(0).at("path"), folder);
  EXPECT_EQ(agent.Find("failed to decrypt").at(0).at("path"), fresh);

  // The agent goes on.
  support::Notifier notifier(SocketPath());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(agent.WaitFor("\U0001F511 a password is updated")) << agent.Output();
  EXPECT_EQ(agent.Stop(SIGTERM), 0);
}

// Mixes three undecodable messages, one change that cannot be written as JSON and one good change.
// The good one goes last, so its update shows that the agent has survived and finished the others.
TEST_F(AgentProgramTest, MalformedChangesAndATimeWithoutJSONFormAreLoggedAndTheAgentGoesOn) {
  AgentProgram agent(Settings());
  AwaitReady(agent);
  support::Notifier notifier(SocketPath());
  std::vector<std::byte> past_its_end = support::EncodeNotification(
      {.Username = "jdoe", .Password = kPassword}, platform::ByteOrder::LittleEndian());
  // One byte short, so the lengths in the message point past its end.
  past_its_end.resize(past_its_end.size() - 1);
  // Twelve zero bytes, the shortened message and an empty one give the three decode failures
  // counted below.
  ASSERT_TRUE(notifier.Send({std::vector<std::byte>(12)}));
  ASSERT_TRUE(notifier.Send({past_its_end}));
  ASSERT_TRUE(notifier.Send({std::vector<std::byte>()}));
  // JSON times follow RFC 3339, which has room for only four digits in the year, so the request
  // body cannot be built and no request is sent.
  ASSERT_TRUE(Send(notifier, "jdoe", 400'000'000'000'000));  // the year 14645
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(agent.WaitFor("\U0001F511 a password is updated")) << agent.Output();
  EXPECT_EQ(agent.Stop(SIGTERM), 0);

  EXPECT_EQ(agent.Count("failed to decode message"), 3U);
  const std::vector<LogLine> failed = agent.Find("failed to update password");
  ASSERT_THAT(failed, SizeIs(1));
  EXPECT_THAT(failed[0].at("err"), HasSubstr("failed to marshal request body"));
  EXPECT_EQ(failed[0].at("dn"), "cn=John Doe,ou=people,dc=korva,dc=test");
  // The same time also defeats the saving, so the change leaves no file and is never retried.
  EXPECT_THAT(agent.Find("failed to save data for recovery"), SizeIs(1));
  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
  // Just the good change reached the server; the one with the far year failed before sending.
  EXPECT_THAT(PasswordBodies(), SizeIs(1));
  EXPECT_EQ(agent.Messages().back(), "completed agent");
  // Each Error line was posted as failure history.
  EXPECT_THAT(server_.Requests("POST", "/p/history"), SizeIs(5));
  ExpectNoSecretShown(agent);
}

// Covers two threats to the socket: another agent started with the same settings, and a sender
// whose frame is far too large.
TEST_F(AgentProgramTest, KeepsItsSocketFromASecondAgentAndFromFramesNoNotificationHas) {
  AgentProgram first(Settings());
  AwaitReady(first);
  AgentProgram second(Settings());
  ASSERT_TRUE(second.Started()) << second.StartError();
  // The second agent ends by itself with status 1 instead of waiting for the lock or taking over
  // the socket.
  EXPECT_EQ(second.Wait(), 1);
  const std::vector<LogLine> refused =
      second.Find("failed to lock socket: " + SocketPath() + ".lock is held by another agent");
  ASSERT_THAT(refused, SizeIs(1)) << second.Output();
  EXPECT_EQ(refused[0].at("level"), "ERROR");

  // The first still takes changes, also after a frame larger than any notification.
  support::Notifier notifier(SocketPath());
  // 10 shifted left by 20 is 10,485,760 bytes, or 10 MiB.
  ASSERT_TRUE(notifier.Send({std::vector<std::byte>(10U << 20U)}));
  // Waiting for this line makes sure the oversized frame has been dealt with before the next
  // change is sent through the same notifier.
  ASSERT_TRUE(first.WaitFor("got EOF")) << first.Output();
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(first.WaitFor("\U0001F511 a password is updated")) << first.Output();
  EXPECT_EQ(first.Stop(SIGTERM), 0);
  // The socket belongs to the first agent and is removed at its stop.
  EXPECT_FALSE(fs::exists(SocketPath()));
  EXPECT_THAT(PasswordBodies(), SizeIs(1));
  // The large frame is turned away before decoding, so it leaves no decode error.
  EXPECT_THAT(first.Find("failed to decode message"), IsEmpty());
}

// A notifier that keeps a connection open for each of many changes, against an agent started
// with the service manager's soft limit of 1024 open files: the agent lifts its own limit, takes
// every connection and goes on delivering.
TEST_F(AgentProgramTest, ManyNotifierConnectionsLeaveTheAgentRunningAndDelivering) {
  constexpr std::size_t kConnections = 1500;
  const OpenFileLimitAtLeast own_limit(2 * kConnections + 1024);  // two a connection here
  ASSERT_TRUE(own_limit.Ok());
  AgentProgram agent(Settings(), {"-verbose"}, rlimit{.rlim_cur = 1024, .rlim_max = 4096});
  AwaitReady(agent);

  const support::IdleConnections connections(SocketPath(), kConnections);
  ASSERT_TRUE(support::Eventually(
      [&] { return !agent.Running() || OpenDescriptors(agent.Pid()) > kConnections; },
      std::chrono::seconds(30)))
      << "the agent does not take the connections";
  ASSERT_TRUE(agent.Running()) << agent.Output();
  support::Notifier notifier(SocketPath());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(agent.WaitFor("\U0001F511 a password is updated")) << agent.Output();
  EXPECT_EQ(agent.Stop(SIGTERM), 0);
  EXPECT_THAT(agent.Find("failed to raise the open-file limit"), IsEmpty());
  EXPECT_THAT(PasswordBodies(), SizeIs(1));
}

TEST_F(AgentProgramTest, ADirectoryRestartedBetweenChangesIsRiddenOut) {
  const support::TempDir ldif_folder("korva-ldif");
  // Uses a directory of its own, because restarting the shared one would affect other tests of the
  // suite.
  platform::Result<std::unique_ptr<Slapd>> slapd = support::LaunchAgentDirectory(ldif_folder);
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  // The first star opens the result, the second the pointer within it.
  AgentProgram agent(SettingsFor(**slapd));
  AwaitReady(agent);
  support::Notifier notifier(SocketPath());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  ASSERT_TRUE(agent.WaitFor("\U0001F511 a password is updated")) << agent.Output();

  // The restart reports failure by a value that tests true. The agent keeps running meanwhile and
  // loses the connection that served the first change.
  ASSERT_FALSE((*slapd)->Restart());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  // The count covers the whole output, so 2 means one update before the restart and one after.
  ASSERT_TRUE(agent.WaitFor("\U0001F511 a password is updated", 2)) << agent.Output();
  EXPECT_EQ(agent.Stop(SIGTERM), 0);
  // The lost connection must be replaced within the handling of the change, not by failing it and
  // leaving it to recovery.
  EXPECT_EQ(agent.Count("failed to update password"), 0U);
  EXPECT_THAT(server_.Requests("POST", "/p/history"), IsEmpty());
}

TEST_F(AgentProgramTest, AStopDeliversEveryQueuedChangeBeforeTheEnd) {
  constexpr int kChanges = 20;
  server_.Handle("PUT", "/p/password", [this](const support::RecordedRequest& /*request*/) {
    // Holds back the answer to the first update, so the other changes pile up inside the agent
    // until the gate opens.
    gate_.Pass();
    return support::Reply::Json(200, fmt::format(R"({{"notificationID":"n-{}"}})", ++updates_));
  });
  AgentProgram agent(Settings());
  AwaitReady(agent);
  support::Notifier notifier(SocketPath());
  for (int i = 0; i < kChanges; ++i) {
    // A different time for each change makes the order of delivery visible in the bodies.
    ASSERT_TRUE(Send(notifier, "jdoe", kChangedAt + i));
  }
  // The first change waits for the server; the others all wait in the queue.
  ASSERT_TRUE(server_.WaitForRequests(1)) << agent.Output();
  // The line is logged before each wait for a message: 20 changes taken and one more wait give 21.
  // From then on all changes are inside the agent, and none can be lost in transit.
  ASSERT_TRUE(agent.WaitFor("waiting messages ...", kChanges + 1)) << agent.Output();
  agent.Signal(SIGTERM);
  ASSERT_TRUE(agent.WaitFor("completed signal handler")) << agent.Output();
  // Opened only after the signal has been handled, so the stop really meets a full queue.
  gate_.Open();
  EXPECT_EQ(agent.Wait(), 0) << agent.Output();

  const std::vector<nlohmann::json> bodies = PasswordBodies();
  ASSERT_THAT(bodies, SizeIs(kChanges));
  // The queue is emptied in the order in which the changes were sent.
  for (int i = 0; i < kChanges; ++i) {
    EXPECT_EQ(bodies[i]["updatedAt"],
              platform::Time::FromUnixMilli(kChangedAt + i).Local().ToRFC3339().value());
  }
  std::vector<std::string> messages = agent.Messages();
  EXPECT_EQ(messages.back(), "completed agent");
  EXPECT_EQ(std::ranges::count(messages, "\U0001F511 a password is updated"), kChanges);
  EXPECT_THAT(Entries(RecoveryFolder()), IsEmpty());
}

// The gate stays closed throughout, so the orderly stop cannot finish and only the second signal
// can end the process.
TEST_F(AgentProgramTest, ASecondSignalDuringTheWindDownEndsTheProcessAtOnce) {
  server_.Handle("PUT", "/p/password", [this](const support::RecordedRequest& /*request*/) {
    gate_.Pass();
    return support::Reply::Json(200, R"({"notificationID":"n"})");
  });
  AgentProgram agent(Settings());
  AwaitReady(agent);
  support::Notifier notifier(SocketPath());
  ASSERT_TRUE(Send(notifier, "jdoe"));
  // The update must be in progress first; with nothing to wait for, the agent could end before the
  // second signal.
  ASSERT_TRUE(server_.WaitForRequests(1));
  agent.Signal(SIGINT);
  ASSERT_TRUE(agent.WaitFor("completed signal handler")) << agent.Output();
  // The usual shell form for an end by signal: 128 plus 2 for SIGINT gives 130.
  EXPECT_EQ(agent.Stop(SIGINT), 128 + SIGINT);
}

// Runs the agent as a service whose manager listens on a notification socket. Each state the agent
// reports is received in turn, so the tests read them in the order they are sent.
class AgentServiceTest : public AgentProgramTest {
 protected:
  void SetUp() override {
    // The base set-up installs the server's default answers and has to be called explicitly, since
    // this override hides it.
    AgentProgramTest::SetUp();
    ASSERT_TRUE(manager_.Bound());
  }
  std::map<std::string, std::string> ServiceSettings(
      const std::map<std::string, std::string>& settings) const {
    std::map<std::string, std::string> with_socket = settings;
    // This one setting makes the difference between a service run and a plain one.
    with_socket["NOTIFY_SOCKET"] = manager_.Path();
    return with_socket;
  }

  testing::NotifySocket manager_{folder_.File("notify.sock")};
};

TEST_F(AgentServiceTest, ReportsRunningAndStopsInOrderOnTheManagersStopOrASignal) {
  constexpr int kChanges = 3;
  // Counts on across both rounds, as the server's records do, and gives each change its own time.
  int sent = 0;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // Each round needs a new, closed gate. The handler shares ownership, because it stays
    // registered in the server after the round's own pointer is gone.
    const auto gate = std::make_shared<Gate>();
    server_.Handle("PUT", "/p/password", [gate](const support::RecordedRequest& /*request*/) {
      gate->Pass();
      return support::Reply::Json(200, R"({"notificationID":"n"})");
    });
    AgentProgram agent(ServiceSettings(Settings()));
    ASSERT_TRUE(agent.Started());
    EXPECT_EQ(manager_.Receive(), "READY=1\nSTATUS=running");
    AwaitReady(agent);
    support::Notifier notifier(SocketPath());
    for (int i = 0; i < kChanges; ++i) {
      ASSERT_TRUE(Send(notifier, "jdoe", kChangedAt + sent++));
    }
    // The first change waits for the server (the agent is past start-up); the others queue.
    ASSERT_TRUE(support::Eventually([&] {
      // All but the last two changes sent: 3 - 2 = 1 in the first round, and 6 - 2 = 4 in the
      // second, made of three earlier updates and the first new one.
      return server_.Requests("PUT", "/p/password").size() == static_cast<std::size_t>(sent) - 2;
    })) << agent.Output();
    ASSERT_TRUE(agent.WaitFor("waiting messages ...", kChanges + 1)) << agent.Output();
    agent.Signal(signal);
    // Reported while the gate is still closed, so the manager learns of the stop before the queue
    // is emptied.
    EXPECT_EQ(manager_.Receive(), "STOPPING=1\nSTATUS=stopping");
    gate->Open();
    // Sent after the gate opens, once the queued changes are delivered.
    EXPECT_EQ(manager_.Receive(), "STATUS=stopped\nEXIT_STATUS=0");
    EXPECT_EQ(agent.Wait(), 0) << agent.Output();

    EXPECT_EQ(agent.Count("\U0001F511 a password is updated"), static_cast<std::size_t>(kChanges));
    EXPECT_EQ(agent.Messages().back(), "completed agent");
    // Terminate is the manager's stop request; an interrupt goes through the signal handler.
    EXPECT_EQ(agent.Count("got signal"), signal == SIGINT ? 1U : 0U);
  }
  EXPECT_THAT(PasswordBodies(), SizeIs(2 * kChanges));
}

// Readiness is reported before the directory is reached, so a stop can arrive while the agent is
// still trying to connect. That stop counts as a failed start and gives status 1.
TEST_F(AgentServiceTest, AStopWhileTheDirectoryIsAwaitedAtStartEndsWithStatus1) {
  std::map<std::string, std::string> settings = Settings();
  settings["AD_PORT"] = "1";  // nothing listens there
  AgentProgram agent(ServiceSettings(settings));
  ASSERT_TRUE(agent.Started());
  EXPECT_EQ(manager_.Receive(), "READY=1\nSTATUS=running");
  // The line awaited here is logged even though the directory cannot be reached.
  AwaitReady(agent);
  agent.Signal(SIGTERM);
  EXPECT_EQ(manager_.Receive(), "STOPPING=1\nSTATUS=stopping");
  EXPECT_EQ(agent.Wait(), 1) << agent.Output();
  const LogLine failed = agent.Find("failed to connect").at(0);
  EXPECT_EQ(failed.at("level"), "ERROR");
  // The stop cancels the connection attempt, so the error names the cancellation and not the
  // refused port.
  EXPECT_EQ(failed.at("err"), "context canceled");
  // The start-up failure's own line comes last (its history post after it).
  std::vector<std::string> errors;
  // Gathers the messages in the order logged, because the check below is about their sequence as
  // well as their number.
  for (const LogLine& line : agent.Lines()) {
    if (line.at("level") == "ERROR") {
      errors.push_back(line.at("msg"));
    }
  }
  EXPECT_THAT(errors, ElementsAre("failed to connect", "context canceled"));
}

}  // namespace
}  // namespace korva::cmd::agent
