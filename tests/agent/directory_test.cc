#include "agent/directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agent/errors.h"
#include "log/event_log.h"
#include "platform/event_log.h"
#include "platform/ldap/connection.h"
#include "platform/ldap/filter.h"
#include "platform/ldap/result_code.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/slapd.h"
#include "support/trickling_relay.h"
#include "tests/support/bounded_thread.h"
#include "tests/support/fake_clock.h"

namespace korva::agent {
namespace {

using support::Slapd;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST(EscapeFilterTest, EscapesWhatMeansSomethingInAFilter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"jdoe", "jdoe"},
      {"st*r", "st\\2ar"},
      {"pa(re)n", "pa\\28re\\29n"},
      {"back\\slash", "back\\5cslash"},
      {std::string_view("a\0b", 3), "a\\00b"},
      {"*)(objectClass=*", "\\2a\\29\\28objectClass=\\2a"},
      {"J\u00fcrgen", "J\u00fcrgen"},  // UTF-8 passes as it is
      {"", ""},
  };
  for (const auto& [name, escaped] : cases) {
    EXPECT_EQ(platform::ldap::EscapeFilter(name), escaped);
  }
}

TEST(ErrorKindsTest, NotRecoveryErrorKeepsItsCause) {
  const platform::Error cause =
      platform::ldap::MakeLDAPError(platform::ldap::kNetworkError, "ldap: connection closed");
  const platform::Error error = MakeNotRecoveryError("failed to search", cause);
  EXPECT_EQ(error.Text(),
            "failed to search: LDAP Result Code 200 \"Network Error\": ldap: connection closed");
  EXPECT_TRUE(error.Is(cause));
  EXPECT_TRUE(platform::ldap::HasResultCode(platform::Error::Wrap("outer", error),
                                            platform::ldap::kNetworkError));
  const auto* kind = platform::Error::Wrap("outer", error).As<NotRecoveryError>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->message, "failed to search");

  const platform::Error alone = MakeNotRecoveryError("failed to get DN () from jdoe");
  EXPECT_EQ(alone.Text(), "failed to get DN () from jdoe");
  EXPECT_FALSE(alone.Cause());
}

TEST(ErrorKindsTest, NotTargetErrorsAreTwoFixedValues) {
  EXPECT_EQ(errNoEntries().Text(), "no entries");
  EXPECT_EQ(errComputerAccount().Text(), "computer does not sync password");
  EXPECT_EQ(errNoEntries(), errNoEntries());
  EXPECT_FALSE(platform::Error::New("no entries").Is(errNoEntries()));
  EXPECT_TRUE(platform::Error::Wrap("lookup", errComputerAccount()).Is(errComputerAccount()));
  EXPECT_NE(errComputerAccount().As<NotTargetError>(), nullptr);
  EXPECT_EQ(errNoEntries().As<NotRecoveryError>(), nullptr);
}

// The directory tests share one server; tests of outages start their own.
class DirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::TrustTestCertificate();  // before this process's first LDAP call
    platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
    ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
    shared_ = std::move(*slapd).release();
  }
  static void TearDownTestSuite() {
    delete shared_;  // NOLINT(cppcoreguidelines-owning-memory): the suite's own server
    shared_ = nullptr;
  }

  static config::Agent SettingsFor(const Slapd& slapd, bool tls) {
    return config::Agent{.ADScheme = tls ? "ldaps" : "ldap",
                         .ADBindDN = Slapd::kBindDN,
                         .ADBindPass = Slapd::kBindPassword,
                         .ADPort = tls ? slapd.LdapsPort() : slapd.LdapPort(),
                         .ADSearchBase = Slapd::kBaseDN};
  }

  // A context whose waits pass at once (or, held, when the test advances the clock).
  platform::Context FakeTime() const { return platform::Context::Background().WithClock(clock_); }

  static inline Slapd* shared_ = nullptr;
  support::LogCapture logs_;
  std::shared_ptr<support::FakeClock> clock_ = std::make_shared<support::FakeClock>();
  Directory directory_;
};

TEST_F(DirectoryTest, FindsAccountsByTheirLiteralNameOverLDAPAndLDAPS) {
  const struct {
    std::string_view username;
    std::string_view dn;  // empty: the error below
    const platform::Error* error;
  } cases[] = {
      {"jdoe", "cn=John Doe,ou=people,dc=korva,dc=test", nullptr},
      {"JDOE", "cn=John Doe,ou=people,dc=korva,dc=test", nullptr},  // names match in any case
      {"st*r", "cn=Star,ou=people,dc=korva,dc=test", nullptr},      // not "stair"
      {"pa(re)n", "cn=Paren,ou=people,dc=korva,dc=test", nullptr},
      {"back\\slash", "cn=Backslash,ou=people,dc=korva,dc=test", nullptr},
      {"twin", "cn=Twin One,ou=people,dc=korva,dc=test", nullptr},  // the first of two
      {"st*", "", &errNoEntries()},                                 // no wildcard
      {"*", "", &errNoEntries()},
      {"*)(sAMAccountName=jdoe", "", &errNoEntries()},
      {std::string_view("jdoe\0", 5), "", &errNoEntries()},
      {"nobody", "", &errNoEntries()},
      {"WS01$", "", &errComputerAccount()},
  };
  for (const bool tls : {false, true}) {
    const config::Agent settings = SettingsFor(*shared_, tls);
    ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
    for (const auto& c : cases) {
      const platform::Result<std::string> dn = directory_.GetDN(FakeTime(), c.username, settings);
      if (c.error == nullptr) {
        EXPECT_EQ(dn.value_or(dn.error().Text()), c.dn) << c.username;
      } else {
        ASSERT_FALSE(dn.has_value()) << c.username;
        EXPECT_EQ(dn.error(), *c.error) << c.username;
      }
    }
  }
  EXPECT_THAT(clock_->Waits(), IsEmpty());
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(DirectoryTest, ARefusedBindEndsConnectAtTheFirstTickWithoutAnErrorLine) {
  config::Agent settings = SettingsFor(*shared_, false);
  settings.ADBindPass = "wrong";
  const platform::Error error = directory_.Connect(FakeTime(), settings);
  EXPECT_THAT(error.Text(), StartsWith("failed to bind to the AD: LDAP Result Code 49 \"Invalid "
                                       "credentials\""));
  EXPECT_TRUE(platform::ldap::HasResultCode(error, 49));
  EXPECT_THAT(clock_->Waits(), ElementsAre(kReconnectInterval));
  EXPECT_THAT(logs_.Messages(), IsEmpty());

  // No unbound connection is left: the next lookup reconnects by the network road and binds.
  settings.ADBindPass = "";
  EXPECT_EQ(directory_.connectAndBind(FakeTime(), settings).Text(),
            "failed to bind to the AD: LDAP Result Code 206 \"Empty password not allowed by "
            "the client\": ldap: empty password not allowed by the client");
  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", SettingsFor(*shared_, false)).value_or(""),
            "cn=John Doe,ou=people,dc=korva,dc=test");
}

// A directory that comes back from an outage but refuses the first bind (its credentials not
// loaded yet): that lookup fails, and the next one reconnects and finds the account.
TEST_F(DirectoryTest, ABindRefusedOnReconnectIsFollowedByAFreshConnection) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const config::Agent settings = SettingsFor(**slapd, false);
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  const platform::Error restarted = (*slapd)->Restart();
  ASSERT_FALSE(restarted) << restarted.Text();

  config::Agent refused = settings;
  refused.ADBindPass = "not-yet-loaded";
  const platform::Result<std::string> failed = directory_.GetDN(FakeTime(), "jdoe", refused);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Text(),
              StartsWith("failed to connect: failed to bind to the AD: LDAP Result Code 49"));
  EXPECT_EQ(failed.error().As<NotRecoveryError>(), nullptr);  // kept for a replay

  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).value_or(""),
            "cn=John Doe,ou=people,dc=korva,dc=test");
}

// A directory gone silent: the search runs into the operation time limit, the connection counts
// as lost, and the lookup waits for the directory like for one that is down; a cancelled
// lookup ends at once instead.
TEST_F(DirectoryTest, ASilentDirectoryIsLostAfterTheTimeLimitAndACancelEndsTheWait) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const config::Agent settings = SettingsFor(**slapd, false);
  // Short, but long enough for a directory that answers on a machine under load.
  Directory directory({.operation_time_limit = platform::kSecond});
  const platform::Error connected = directory.Connect(FakeTime(), settings);
  ASSERT_FALSE(connected) << connected.Text();

  const platform::Error paused = (*slapd)->Pause();
  ASSERT_FALSE(paused) << paused.Text();
  clock_->HoldWaits(true);
  platform::Result<std::string> dn;
  support::BoundedThread lookup([&] { dn = directory.GetDN(FakeTime(), "jdoe", settings); },
                                [&] {
                                  clock_->HoldWaits(false);
                                  static_cast<void>((*slapd)->Resume());
                                });
  // The search and the first reconnect timed out.
  ASSERT_TRUE(clock_->AwaitWaiters(1)) << "the lookup does not wait for the next reconnect";
  const platform::Error resumed = (*slapd)->Resume();
  ASSERT_FALSE(resumed) << resumed.Text();
  // A directory that has just thawed on a loaded machine may still miss a dial: the lookup then
  // tries again at the next reconnect tick, as it does for a directory that is down.
  bool ended = false;
  for (int tick = 0; tick < 5 && !ended; ++tick) {
    clock_->Advance(kReconnectInterval);
    ended = lookup.Join(std::chrono::seconds(5));
    ASSERT_TRUE(ended || clock_->AwaitWaiters(1))
        << "the lookup neither ends nor waits for the next reconnect";
  }
  ASSERT_TRUE(ended) << "the lookup does not end once the directory answers again (slapd "
                     << ((*slapd)->Running() ? "runs" : "has ended") << ")";
  EXPECT_EQ(dn.value_or(dn.error().Text()), "cn=John Doe,ou=people,dc=korva,dc=test");
  for (const std::string& message : logs_.Messages()) {
    EXPECT_EQ(message, "failed to connect/bind");  // only the dials that the thaw missed
  }

  // Without a time limit to speak of, only the cancel ends the search.
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  const platform::Error paused_again = (*slapd)->Pause();
  ASSERT_FALSE(paused_again) << paused_again.Text();
  auto [context, cancel] = FakeTime().WithCancel();
  std::thread canceller([cancel = cancel] { cancel(); });
  const platform::Result<std::string> cancelled = directory_.GetDN(context, "jdoe", settings);
  canceller.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().Text(), "failed to connect: context canceled");
}

// A directory whose answers trickle in, a byte at a time, on the connection held: the search ends
// once its time limit has passed in all, and the lookup finds the account on a new connection.
TEST_F(DirectoryTest, ATricklingConnectionIsReplacedOnceTheTimeLimitRunsOut) {
  constexpr platform::Duration kLimit = platform::kMillisecond * 300;
  platform::Result<std::unique_ptr<support::TricklingRelay>> relay =
      support::TricklingRelay::Start(shared_->LdapsPort(), std::chrono::milliseconds(100));
  ASSERT_TRUE(relay.has_value()) << relay.error().Text();
  config::Agent settings = SettingsFor(*shared_, true);
  settings.ADPort = (*relay)->Port();
  Directory directory({.operation_time_limit = kLimit});
  const platform::Error connected = directory.Connect(FakeTime(), settings);
  ASSERT_FALSE(connected) << connected.Text();
  ASSERT_TRUE(support::Eventually([&] { return (*relay)->Connections() == 1; }));
  (*relay)->Trickle(support::Trickling::kOpenConnections);

  platform::Result<std::string> dn;
  std::chrono::steady_clock::duration took{};
  support::BoundedThread lookup(
      [&] {
        const auto start = std::chrono::steady_clock::now();
        dn = directory.GetDN(FakeTime(), "jdoe", settings);
        took = std::chrono::steady_clock::now() - start;
      },
      [&] { relay->reset(); });  // its connections closed, the search ends
  ASSERT_TRUE(lookup.Join(std::chrono::seconds(5))) << "the lookup does not end";
  RecordProperty(
      "lookup (ms)",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(dn.value_or(dn.error().Text()), "cn=John Doe,ou=people,dc=korva,dc=test");
  EXPECT_GE(took, kLimit.ToChrono());
  EXPECT_LT(took, kLimit.ToChrono() + std::chrono::seconds(2));
  EXPECT_EQ((*relay)->Connections(), 2U);
  EXPECT_THAT(clock_->Waits(), IsEmpty());  // the first redial got through
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

// A stop that comes while a lookup redials a silent directory over LDAPS ends the dial at once
// (its TLS handshake would otherwise run to the operation time limit) and frees the directory.
TEST_F(DirectoryTest, ACancelEndsAReconnectDialToASilentDirectory) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const config::Agent settings = SettingsFor(**slapd, true);
  Directory directory({.operation_time_limit = platform::kSecond * 300});
  ASSERT_FALSE(directory.Connect(FakeTime(), settings));
  directory.Close();  // the next lookup dials
  const std::size_t connections = (*slapd)->ClientConnections();
  const platform::Error paused = (*slapd)->Pause();
  ASSERT_FALSE(paused) << paused.Text();

  auto [context, cancel] = FakeTime().WithCancel();
  platform::Result<std::string> dn;
  support::BoundedThread lookup(
      [&, &context = context] { dn = directory.GetDN(context, "jdoe", settings); },
      [&, &cancel = cancel] {
        cancel();
        static_cast<void>((*slapd)->Resume());
      });
  ASSERT_TRUE(support::Eventually([&] { return (*slapd)->ClientConnections() > connections; }))
      << "the lookup does not redial";
  cancel();
  ASSERT_TRUE(lookup.Join(std::chrono::minutes(2))) << "the cancel does not end the dial";
  ASSERT_FALSE(dn.has_value());
  EXPECT_EQ(dn.error().Text(), "failed to connect: context canceled");
  directory.Close();  // the lock is free
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(DirectoryTest, ASearchFailureIsNotRetried) {
  config::Agent settings = SettingsFor(*shared_, false);
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  settings.ADSearchBase = "dc=missing,dc=test";
  const platform::Result<std::string> dn = directory_.GetDN(FakeTime(), "jdoe", settings);
  ASSERT_FALSE(dn.has_value());
  EXPECT_THAT(dn.error().Text(), StartsWith("failed to search: LDAP Result Code 32 \"No such "
                                            "object\""));
  EXPECT_EQ(dn.error().As<NotRecoveryError>(), nullptr);  // a replay may find it
  EXPECT_THAT(clock_->Waits(), IsEmpty());                // no reconnect for it
}

TEST_F(DirectoryTest, ClosingLeadsTheNextLookupToReconnect) {
  const config::Agent settings = SettingsFor(*shared_, true);
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  directory_.Close();
  directory_.Close();
  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).value_or(""),
            "cn=John Doe,ou=people,dc=korva,dc=test");
}

TEST_F(DirectoryTest, LookupsFromSeveralThreadsSurviveCloses) {
  const config::Agent settings = SettingsFor(*shared_, false);
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  std::atomic<int> found = 0;
  std::atomic<bool> done = false;
  std::vector<std::thread> lookups;
  for (int thread = 0; thread < 2; ++thread) {
    lookups.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        if (directory_.GetDN(FakeTime(), "jdoe", settings).has_value()) {
          ++found;
        }
      }
    });
  }
  std::thread closer([&] {
    while (!done) {
      directory_.Close();
      std::this_thread::yield();
    }
  });
  for (std::thread& lookup : lookups) {
    lookup.join();
  }
  done = true;
  closer.join();
  // A search may still meet a connection closed under it after its reconnect: never a crash,
  // and most lookups get through.
  EXPECT_GT(found.load(), 40);
}

TEST_F(DirectoryTest, TheCertificateIsCheckedUnlessSkipped) {
  platform::Result<std::unique_ptr<Slapd>> untrusted =
      Slapd::Launch({.trusted_certificate = false});
  ASSERT_TRUE(untrusted.has_value()) << untrusted.error().Text();
  config::Agent settings = SettingsFor(**untrusted, true);

  // The refused dial's unbind writes to a socket the server has closed: the process must
  // survive the SIGPIPE that this raises.
  const platform::Error refused = directory_.connectAndBind(FakeTime(), settings);
  EXPECT_THAT(refused.Text(), StartsWith("failed to connect to the AD: LDAP Result Code 200"));
  settings.ADSecureSkip = true;
  EXPECT_FALSE(directory_.connectAndBind(FakeTime(), settings));
  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).value_or(""),
            "cn=John Doe,ou=people,dc=korva,dc=test");
}

TEST_F(DirectoryTest, AFailedTLSHandshakeWithTheCheckOnTellsWhatTheCertificateNeeds) {
  const std::string this_machine = platform::ldap::CertificateHostName("localhost");
  const std::string hint = fmt::format(
      " (the TLS handshake failed: the directory's certificate must be trusted through "
      "TLS_CACERT of ldap.conf or LDAPTLS_CACERT, and name this machine as \"{}\"; "
      "AD_SECURE_SKIP=true skips the check for this connection, which never leaves the machine)",
      this_machine);
  const struct {
    std::string name;
    support::SlapdOptions options;
    bool skip_check = false;
    bool stopped = false;
    bool connects = false;
    bool hinted = false;
  } cases[] = {
      {.name = "trusted, naming this machine alone",
       .options = {.certificate_name = this_machine},
       .connects = true},
      {.name = "trusted, naming another host",
       .options = {.certificate_name = "dc1.korva.test"},
       .hinted = true},
      {.name = "untrusted", .options = {.trusted_certificate = false}, .hinted = true},
      {.name = "untrusted, check skipped",
       .options = {.trusted_certificate = false},
       .skip_check = true,
       .connects = true},
      // No connection, so no TLS to blame.
      {.name = "refused", .options = {.certificate_name = "dc1.korva.test"}, .stopped = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch(c.options);
    ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
    config::Agent settings = SettingsFor(**slapd, true);
    settings.ADSecureSkip = c.skip_check;
    if (c.stopped) {
      (*slapd)->Stop();
    }
    const platform::Error error = directory_.connectAndBind(FakeTime(), settings);
    if (c.connects) {
      EXPECT_FALSE(error) << error.Text();
      continue;
    }
    // The dial's own text stays as it is, and a failure of the network it remains.
    EXPECT_THAT(error.Text(), StartsWith("failed to connect to the AD: LDAP Result Code 200 "));
    EXPECT_TRUE(platform::ldap::HasResultCode(error, platform::ldap::kNetworkError));
    if (c.hinted) {
      EXPECT_THAT(error.Text(), EndsWith(hint));
    } else {
      EXPECT_THAT(error.Text(), Not(HasSubstr("TLS handshake")));
    }
  }
}

TEST_F(DirectoryTest, AnUnreachableDirectoryEndsConnectAfterTenMinutes) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const config::Agent settings = SettingsFor(**slapd, false);
  (*slapd)->Stop();

  const platform::Error error = directory_.Connect(FakeTime(), settings);
  EXPECT_EQ(error.Text(), "cannot connect during 10 minutes");
  EXPECT_EQ(clock_->Waits(), std::vector<platform::Duration>(20, kReconnectInterval));
  // One Error line, and event, for each attempt after the first.
  const std::vector<std::string> messages = logs_.Messages();
  EXPECT_EQ(messages, std::vector<std::string>(19, "failed to connect/bind"));
  EXPECT_EQ(logs_.Events().size(), 19U);
  EXPECT_THAT(logs_.Lines()[0]["err"].get<std::string>(),
              StartsWith("failed to connect to the AD: LDAP Result Code 200 \"Network Error\""));

  // A lookup then fails as a directory failure, for a replay to mend.
  const platform::Result<std::string> dn = directory_.GetDN(FakeTime(), "jdoe", settings);
  ASSERT_FALSE(dn.has_value());
  EXPECT_EQ(dn.error().Text(), "failed to connect: cannot connect during 10 minutes");
  EXPECT_EQ(dn.error().As<NotRecoveryError>(), nullptr);
}

// Once a lookup has waited out the whole time limit for a directory that is down, the lookups
// after it try once each and fail at once, kept for recovery as the first; a connection made
// ends that, and the next outage is waited for again.
TEST_F(DirectoryTest, AfterAConnectGaveUpLookupsTryOnceUntilTheDirectoryIsBack) {
  platform::Result<std::unique_ptr<Slapd>> started = Slapd::Launch();
  ASSERT_TRUE(started.has_value()) << started.error().Text();
  Slapd& slapd = **started;
  const config::Agent settings = SettingsFor(slapd, false);
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  const std::size_t full_wait = 20;  // the reconnect ticks of 10 minutes

  slapd.Stop();
  const platform::Result<std::string> gave_up = directory_.GetDN(FakeTime(), "jdoe", settings);
  ASSERT_FALSE(gave_up.has_value());
  EXPECT_EQ(gave_up.error().Text(), "failed to connect: cannot connect during 10 minutes");
  ASSERT_EQ(clock_->Waits().size(), full_wait);
  const std::size_t error_lines = logs_.Messages().size();

  for (int lookup = 0; lookup < 2; ++lookup) {
    const platform::Result<std::string> at_once = directory_.GetDN(FakeTime(), "jdoe", settings);
    ASSERT_FALSE(at_once.has_value());
    EXPECT_EQ(at_once.error().Text(), gave_up.error().Text());
    EXPECT_EQ(at_once.error().As<NotRecoveryError>(), nullptr);  // kept for a replay
  }
  EXPECT_EQ(clock_->Waits().size(), full_wait);  // no further wait
  EXPECT_EQ(logs_.Messages().size(), error_lines);

  const platform::Error back = slapd.Start();
  ASSERT_FALSE(back) << back.Text();
  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).value_or(""),
            "cn=John Doe,ou=people,dc=korva,dc=test");
  EXPECT_EQ(clock_->Waits().size(), full_wait);

  slapd.Stop();
  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).error().Text(), gave_up.error().Text());
  EXPECT_EQ(clock_->Waits().size(), 2 * full_wait);  // waited for again
}

// Stands for attempts that take `span` each (a dial that runs into its time limit): every
// attempt's event moves the clock on.
class SlowAttempts final : public platform::EventSink {
 public:
  SlowAttempts(std::shared_ptr<support::FakeClock> clock, platform::Duration span)
      : clock_(std::move(clock)), span_(span) {}
  platform::Error Report(platform::EventType /*type*/, std::uint16_t /*category*/,
                         std::uint32_t /*event_id*/, std::string_view /*text*/) override {
    ++attempts_;
    clock_->Advance(span_);
    return {};
  }
  int Attempts() const { return attempts_; }

 private:
  std::shared_ptr<support::FakeClock> clock_;
  platform::Duration span_;
  std::atomic<int> attempts_ = 0;
};

TEST_F(DirectoryTest, ATickThatComesDuringASlowAttemptStartsTheNextAtOnce) {
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const config::Agent settings = SettingsFor(**slapd, false);
  (*slapd)->Stop();
  const auto slow = std::make_shared<SlowAttempts>(clock_, platform::kSecond * 45);
  log::SetEventSink(slow);

  const platform::Error error = directory_.Connect(FakeTime(), settings);
  EXPECT_EQ(error.Text(), "cannot connect during 10 minutes");
  // Attempts at 30 s, then at once after each: 75 s, 120 s, ... 570 s.
  EXPECT_THAT(clock_->Waits(), ElementsAre(kReconnectInterval));
  EXPECT_EQ(slow->Attempts(), 13);
}

TEST_F(DirectoryTest, CancellingEndsTheWaitForTheDirectory) {
  clock_->HoldWaits(true);
  const config::Agent settings{.ADScheme = "ldap", .ADBindPass = "x", .ADPort = 1};
  auto [context, cancel] = FakeTime().WithCancel();
  std::thread canceller([&] {
    clock_->AwaitWaiters(1);
    cancel();
  });
  EXPECT_EQ(directory_.Connect(context, settings), platform::Canceled());
  canceller.join();
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(DirectoryTest, ADirectoryThatComesBackIsSearchedAgain) {
  platform::Result<std::unique_ptr<Slapd>> started = Slapd::Launch();
  ASSERT_TRUE(started.has_value()) << started.error().Text();
  Slapd& slapd = **started;
  const config::Agent settings = SettingsFor(slapd, true);
  ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
  slapd.Stop();

  clock_->HoldWaits(true);
  platform::Result<std::string> dn;
  support::BoundedThread lookup([&] { dn = directory_.GetDN(FakeTime(), "jdoe", settings); },
                                [&] { clock_->HoldWaits(false); });
  for (std::size_t tick = 1; tick <= 2; ++tick) {
    ASSERT_TRUE(clock_->AwaitWaiters(1)) << "no wait for reconnect tick " << tick;
    clock_->Advance(kReconnectInterval);
    ASSERT_TRUE(support::Eventually([&] { return logs_.Messages().size() == tick; }))
        << "no Error line for the failed reconnect at tick " << tick;
  }
  ASSERT_TRUE(clock_->AwaitWaiters(1)) << "no wait for the last reconnect tick";
  const platform::Error back = slapd.Start();
  ASSERT_FALSE(back) << back.Text();
  clock_->Advance(kReconnectInterval);
  ASSERT_TRUE(lookup.Join()) << "the lookup does not end once the directory is back";

  EXPECT_EQ(dn.value_or(dn.error().Text()), "cn=John Doe,ou=people,dc=korva,dc=test");
  EXPECT_EQ(logs_.Messages(), std::vector<std::string>(2, "failed to connect/bind"));
}

TEST_F(DirectoryTest, ALostConnectionIsReconnectedByTheNextLookup) {
  platform::Result<std::unique_ptr<Slapd>> started = Slapd::Launch();
  ASSERT_TRUE(started.has_value()) << started.error().Text();
  for (const bool tls : {false, true}) {
    const config::Agent settings = SettingsFor(**started, tls);
    ASSERT_FALSE(directory_.Connect(FakeTime(), settings));
    const platform::Error restarted = (*started)->Restart();
    ASSERT_FALSE(restarted) << restarted.Text();
    EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).value_or(""),
              "cn=John Doe,ou=people,dc=korva,dc=test");
  }
  EXPECT_THAT(clock_->Waits(), IsEmpty());
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(DirectoryTest, AFailedDialLeavesNoConnectionAndTheNextLookupReconnects) {
  platform::Result<std::unique_ptr<Slapd>> started = Slapd::Launch();
  ASSERT_TRUE(started.has_value()) << started.error().Text();
  Slapd& slapd = **started;
  const config::Agent settings = SettingsFor(slapd, false);
  slapd.Stop();
  EXPECT_THAT(directory_.connectAndBind(FakeTime(), settings).Text(),
              StartsWith("failed to connect to the AD: LDAP Result Code 200"));
  const platform::Error back = slapd.Start();
  ASSERT_FALSE(back) << back.Text();
  EXPECT_EQ(directory_.GetDN(FakeTime(), "jdoe", settings).value_or(""),
            "cn=John Doe,ou=people,dc=korva,dc=test");
  EXPECT_THAT(clock_->Waits(), IsEmpty());
}

}  // namespace
}  // namespace korva::agent
