#include "platform/ldap/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ldap/result_code.h"
#include "support/eventually.h"
#include "support/slapd.h"
#include "support/trickling_relay.h"
#include "tests/support/bounded_thread.h"

namespace korva::platform::ldap {
namespace {

using support::Slapd;
using ::testing::StartsWith;

TEST(ResultCodeTest, NamesTheCodeAndIsFoundThroughWrapping) {
  EXPECT_EQ(MakeLDAPError(49, "bad").Text(), "LDAP Result Code 49 \"Invalid credentials\": bad");
  // With no detail text, the colon after the name is left out as well.
  EXPECT_EQ(MakeLDAPError(kNetworkError, "").Text(), "LDAP Result Code 200 \"Network Error\"");
  const platform::Error wrapped =
      platform::Error::Wrap("failed to connect", MakeLDAPError(kNetworkError, "x"));
  EXPECT_TRUE(HasResultCode(wrapped, kNetworkError));
  EXPECT_FALSE(HasResultCode(wrapped, 49));
  // The code is found by the kind of error, not by its wording, so a plain error with similar text
  // does not count.
  EXPECT_FALSE(HasResultCode(platform::Error::New("LDAP Result Code 200"), kNetworkError));
}

// A connection that has failed on the network stays closed; only a new dial and bind bring
// the directory back.
TEST(ConnectionTest, StaysClosedOnceTheNetworkFailed) {
  support::TrustTestCertificate();
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  platform::Result<std::unique_ptr<Connection>> connection =
      Connection::Dial("ldap://localhost:" + std::to_string((*slapd)->LdapPort()), {});
  ASSERT_TRUE(connection.has_value()) << connection.error().Text();
  ASSERT_FALSE((*connection)->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword));
  const SearchRequest request{.BaseDN = Slapd::kBaseDN, .Filter = "(sAMAccountName=jdoe)"};
  // Shows that the connection worked before the restart, so the later failures come from the lost
  // network and not from the bind or the filter.
  ASSERT_EQ((*connection)->Search(request).value().size(), 1U);

  const platform::Error restarted = (*slapd)->Restart();
  ASSERT_FALSE(restarted) << restarted.Text();
  // The directory is running again by now, but this connection belonged to the old process. Only
  // the code is checked, as the detail depends on how the loss is noticed.
  const auto lost = (*connection)->Search(request);
  ASSERT_FALSE(lost.has_value());
  EXPECT_TRUE(HasResultCode(lost.error(), kNetworkError)) << lost.error().Text();
  // The second search meets a connection already marked closed, so its text is fixed and can be
  // compared whole.
  const auto after = (*connection)->Search(request);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().Text(),
            "LDAP Result Code 200 \"Network Error\": ldap: connection closed");
  // Binding again on the same object does not revive it; the caller has to dial a new one.
  EXPECT_EQ((*connection)->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword).Text(),
            after.error().Text());
}

// A directory gone silent (frozen, its connections still open): each operation ends after its
// time limit, or at once when another thread interrupts it, as a network failure that closes
// the connection.
TEST(ConnectionTest, AnOperationOnASilentDirectoryEndsAsANetworkFailure) {
  support::TrustTestCertificate();
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const std::string url = "ldap://localhost:" + std::to_string((*slapd)->LdapPort());
  // Short, but long enough for a directory that answers on a machine under load.
  const DialOptions options{.OperationTimeout = platform::kSecond};
  const SearchRequest request{.BaseDN = Slapd::kBaseDN, .Filter = "(sAMAccountName=jdoe)"};

  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "timed out");
    // The interrupted pass leaves out the one-second limit, so that limit cannot be what ends its
    // search.
    platform::Result<std::unique_ptr<Connection>> connection =
        Connection::Dial(url, interrupted ? DialOptions{} : options);
    ASSERT_TRUE(connection.has_value()) << connection.error().Text();
    // The bind has to come before the pause, because a frozen directory could not answer it.
    const platform::Error bound = (*connection)->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword);
    ASSERT_FALSE(bound) << bound.Text();
    const platform::Error paused = (*slapd)->Pause();
    ASSERT_FALSE(paused) << paused.Text();
    std::thread interrupter;
    if (interrupted) {
      // Nothing orders this call against the search, so it may come before the search starts
      // waiting or during the wait. Either way the search must end as a network failure.
      interrupter = std::thread([&connection] { (*connection)->Interrupt(); });
    }
    const auto silent = (*connection)->Search(request);
    // Joined before the next ASSERT, which returns from the test on failure; destroying a
    // std::thread that is still joinable ends the process.
    if (interrupter.joinable()) {
      interrupter.join();
    }
    // Resumed before the search result is judged, so that a failed check does not leave the
    // directory frozen and the next pass can bind.
    const platform::Error resumed = (*slapd)->Resume();
    ASSERT_FALSE(resumed) << resumed.Text();
    ASSERT_FALSE(silent.has_value());
    EXPECT_TRUE(HasResultCode(silent.error(), kNetworkError)) << silent.error().Text();
    EXPECT_EQ((*connection)->Search(request).error().Text(),
              "LDAP Result Code 200 \"Network Error\": ldap: connection closed");
  }

  // A bind that gets no answer is bounded the same way.
  platform::Result<std::unique_ptr<Connection>> connection = Connection::Dial(url, options);
  ASSERT_TRUE(connection.has_value()) << connection.error().Text();
  const platform::Error paused = (*slapd)->Pause();
  ASSERT_FALSE(paused) << paused.Text();
  const platform::Error bind = (*connection)->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword);
  EXPECT_TRUE(HasResultCode(bind, kNetworkError)) << bind.Text();
}

// A directory whose answers trickle in, a byte at a time, never silent for as long as the time
// limit: each dial, bind and search still ends once its limit has passed in all, as a network
// failure that says so and closes the connection. (Over TLS, libldap would wait for a whole TLS
// record however long it takes.)
TEST(ConnectionTest, AnOperationOnATricklingDirectoryEndsAtItsTimeLimit) {
  support::TrustTestCertificate();
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  // A bind's answer alone takes more than a second to trickle in, a search's many more.
  constexpr auto kPause = std::chrono::milliseconds(100);
  constexpr platform::Duration kLimit = platform::kMillisecond * 300;
  const SearchRequest request{.BaseDN = Slapd::kBaseDN, .Filter = "(sAMAccountName=jdoe)"};

  enum class Step { kDial, kBind, kSearch };
  const struct {
    std::string name;
    bool tls;
    Step trickled;  // the first step whose answer trickles
  } cases[] = {
      {"search", false, Step::kSearch},     {"search over TLS", true, Step::kSearch},
      {"bind", false, Step::kBind},         {"bind over TLS", true, Step::kBind},
      {"dial over TLS", true, Step::kDial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Result<std::unique_ptr<support::TricklingRelay>> relay =
        support::TricklingRelay::Start(c.tls ? (*slapd)->LdapsPort() : (*slapd)->LdapPort(),
                                       kPause);
    ASSERT_TRUE(relay.has_value()) << relay.error().Text();
    const std::string url =
        (c.tls ? "ldaps://localhost:" : "ldap://localhost:") + std::to_string((*relay)->Port());
    const DialOptions options{.TLS = c.tls, .Timeout = kLimit, .OperationTimeout = kLimit};
    std::unique_ptr<Connection> connection;
    if (c.trickled == Step::kDial) {
      (*relay)->Trickle(support::Trickling::kAll);
    } else {
      platform::Result<std::unique_ptr<Connection>> dialled = Connection::Dial(url, options);
      ASSERT_TRUE(dialled.has_value()) << dialled.error().Text();
      connection = std::move(*dialled);
      if (c.trickled == Step::kSearch) {
        const platform::Error bound = connection->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword);
        ASSERT_FALSE(bound) << bound.Text();
      }
      ASSERT_TRUE(support::Eventually([&] { return (*relay)->Connections() == 1; }));
      (*relay)->Trickle(support::Trickling::kOpenConnections);
    }

    platform::Error error;
    std::chrono::steady_clock::duration took{};
    support::BoundedThread operation(
        [&] {
          const auto start = std::chrono::steady_clock::now();
          switch (c.trickled) {
            case Step::kDial: {
              const auto dialled = Connection::Dial(url, options);
              error = dialled ? platform::Error() : dialled.error();
              break;
            }
            case Step::kBind:
              error = connection->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword);
              break;
            case Step::kSearch: {
              const auto found = connection->Search(request);
              error = found ? platform::Error() : found.error();
              break;
            }
          }
          took = std::chrono::steady_clock::now() - start;
        },
        [&] { relay->reset(); });  // its connections closed, the operation ends
    ASSERT_TRUE(operation.Join(std::chrono::seconds(5))) << "the operation does not end";
    RecordProperty(
        c.name + " (ms)",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(error.Text(),
              "LDAP Result Code 200 \"Network Error\": ldap: the time limit of 300ms ran out");
    EXPECT_GE(took, kLimit.ToChrono());
    EXPECT_LT(took, kLimit.ToChrono() + std::chrono::seconds(2));
    if (connection) {
      EXPECT_EQ(connection->Search(request).error().Text(),
                "LDAP Result Code 200 \"Network Error\": ldap: connection closed");
    }
  }
}

// A dial to a directory gone silent (the kernel takes the TCP connection, the TLS handshake gets
// no answer) ends once its context is cancelled, long before its time limit.
TEST(ConnectionTest, ACancelEndsADialToASilentDirectory) {
  support::TrustTestCertificate();
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  const std::string url = "ldaps://localhost:" + std::to_string((*slapd)->LdapsPort());
  const platform::Error paused = (*slapd)->Pause();
  ASSERT_FALSE(paused) << paused.Text();

  // Well above the two minutes allowed to Join() below, so a dial that ends in time was ended by
  // the cancel and not by its limit.
  constexpr platform::Duration kLimit = platform::kSecond * 300;
  auto [context, cancel] = platform::Context::Background().WithCancel();
  // Written by the dialling thread and read here only after Join() has succeeded. It is declared
  // before the thread because the thread refers to it.
  platform::Result<std::unique_ptr<Connection>> dialled;
  support::BoundedThread dial(
      [&, &context = context] {
        dialled = Connection::Dial(
            url, {.TLS = true, .Timeout = kLimit, .OperationTimeout = kLimit}, context);
      },
      [&, &cancel = cancel] {
        cancel();
        static_cast<void>((*slapd)->Resume());
      });
  // Waits until the directory has a client connection, so that the cancel meets a dial under way
  // and not one that has yet to start.
  ASSERT_TRUE(support::Eventually([&] { return (*slapd)->ClientConnections() > 0; }))
      << "the dial does not reach the directory";
  cancel();
  ASSERT_TRUE(dial.Join(std::chrono::minutes(2))) << "the cancel does not end the dial";
  ASSERT_FALSE(dialled.has_value());
  EXPECT_EQ(dialled.error().Text(), "LDAP Result Code 200 \"Network Error\": ldap: dial cancelled");
}

// Answers come whole however they fall into the connection's reads: many small entries and
// their result together, and entries far larger than one read takes, over TLS and without.
TEST(ConnectionTest, ReadsAnswersOfManyAndOfLargeEntriesWhole) {
  support::TrustTestCertificate();
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  constexpr int kEntries = 300;
  const std::string large(100'000, 'x');
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "ldaps" : "ldap");
    const std::string url = tls ? "ldaps://localhost:" + std::to_string((*slapd)->LdapsPort())
                                : "ldap://localhost:" + std::to_string((*slapd)->LdapPort());
    platform::Result<std::unique_ptr<Connection>> connection = Connection::Dial(url, {.TLS = tls});
    ASSERT_TRUE(connection.has_value()) << connection.error().Text();
    ASSERT_FALSE((*connection)->SimpleBind(Slapd::kAdminDN, Slapd::kAdminPassword));
    const std::string unit = tls ? "ou=bulk-tls," : "ou=bulk,";
    ASSERT_FALSE((*connection)
                     ->Add(AddRequest{.DN = unit + Slapd::kBaseDN,
                                      .Attributes = {{.Name = "objectClass",
                                                      .Values = {"organizationalUnit"}}}}));
    for (int i = 0; i < kEntries; ++i) {
      // Every tenth entry is larger than a read takes.
      const std::string description = i % 10 == 0 ? large + std::to_string(i) : std::to_string(i);
      ASSERT_FALSE((*connection)
                       ->Add(AddRequest{
                           .DN = "ou=e" + std::to_string(i) + "," + unit + Slapd::kBaseDN,
                           .Attributes = {{.Name = "objectClass", .Values = {"organizationalUnit"}},
                                          {.Name = "description", .Values = {description}}}}));
    }

    for (int round = 0; round < 3; ++round) {
      const platform::Result<std::vector<Entry>> entries =
          (*connection)
              ->Search({.BaseDN = unit + Slapd::kBaseDN,
                        .Scope = SearchScope::kSingleLevel,
                        .Filter = "(objectClass=organizationalUnit)",
                        .Attributes = {"description"}});
      ASSERT_TRUE(entries.has_value()) << entries.error().Text();
      ASSERT_EQ(entries->size(), static_cast<std::size_t>(kEntries));
      std::set<std::string> descriptions;
      for (const Entry& entry : *entries) {
        ASSERT_EQ(entry.Attributes.size(), 1U) << entry.DN;
        ASSERT_EQ(entry.Attributes.front().Values.size(), 1U) << entry.DN;
        descriptions.insert(entry.Attributes.front().Values.front());
      }
      for (int i = 0; i < kEntries; ++i) {
        const std::string description = i % 10 == 0 ? large + std::to_string(i) : std::to_string(i);
        EXPECT_TRUE(descriptions.contains(description)) << i;
      }
    }
  }
}

TEST(ConnectionTest, ADialToNothingIsANetworkFailure) {
  support::TrustTestCertificate();
  // An address where nothing is expected to listen, with and without TLS, and an unknown scheme
  // all give the same result code, so callers have one kind of failure to handle.
  for (const std::string url : {"ldap://localhost:1", "ldaps://localhost:1", "bogus://x"}) {
    const auto connection = Connection::Dial(url, {.TLS = url.starts_with("ldaps")});
    ASSERT_FALSE(connection.has_value()) << url;
    EXPECT_THAT(connection.error().Text(), StartsWith("LDAP Result Code 200 \"Network Error\""))
        << url;
  }
}

}  // namespace
}  // namespace korva::platform::ldap
