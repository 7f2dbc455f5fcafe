#include "server/lib/ldap/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ldap/result_code.h"
#include "platform/unique_fd.h"
#include "server/lib/text/unicode.h"
#include "tests/server/lib/ldap/ldap_testing.h"
#include "tests/support/bounded_thread.h"

namespace korva::server::lib::ldap {
namespace {

namespace pldap = platform::ldap;
using support::Slapd;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Keeps the order of the entries, so comparing the result with a list also checks the order in
// which they were returned.
std::vector<std::string> DNsOf(const std::vector<pldap::Entry>& entries) {
  std::vector<std::string> dns;
  for (const pldap::Entry& entry : entries) {
    dns.push_back(entry.DN);
  }
  return dns;
}

// Names keep the spelling, order and duplicates of the entry, so callers that look for one name in
// any case must fold it themselves.
std::vector<std::string> NamesOf(const pldap::Entry& entry) {
  std::vector<std::string> names;
  for (const pldap::Attribute& attribute : entry.Attributes) {
    names.push_back(attribute.Name);
  }
  return names;
}

using ClientTest = DirectoryClientTest;

// The three refusals arise at different points: before any exchange when there is no connection,
// at the server for the wrong password, and inside the client for the empty one.
TEST_F(ClientTest, BindRefusesAWrongOrEmptyPasswordAndAClientWithoutConnection) {
  const std::unique_ptr<Client> unconnected = NewClient(Config());
  EXPECT_EQ(unconnected->Bind(FakeTime(), Slapd::kBindDN, Slapd::kBindPassword).Text(),
            "should connect before binding");

  const std::unique_ptr<Client> client = NewClient(Config());
  // An Error tests true when it holds a failure, so ASSERT_FALSE here means that connecting and
  // binding succeeded.
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kBindDN, Slapd::kBindPassword));
  const platform::Error wrong = client->Bind(FakeTime(), Slapd::kBindDN, "wrong");
  EXPECT_THAT(wrong.Text(), StartsWith("failed to bind by cn=agent,ou=service,dc=korva,dc=test: "
                                       "LDAP Result Code 49 \"Invalid credentials\""));
  // The "failed to bind by" prefix must not hide the cause: the result code has to stay reachable
  // through the wrapped error.
  EXPECT_TRUE(pldap::HasResultCode(wrong, 49));

  // A failed bind leaves an LDAP session anonymous. Without this second good bind the search at
  // the end would find nothing, whatever the empty password did.
  ASSERT_FALSE(client->Bind(FakeTime(), Slapd::kBindDN, Slapd::kBindPassword));
  const platform::Error empty = client->Bind(FakeTime(), Slapd::kBindDN, "");
  EXPECT_EQ(empty.Text(),
            "failed to bind by cn=agent,ou=service,dc=korva,dc=test: LDAP Result Code 206 "
            "\"Empty password not allowed by the client\": ldap: empty password not allowed by "
            "the client");
  // Nothing was sent: the connection is still bound as the agent, which an anonymous bind
  // would have undone (an anonymous client sees nothing).
  EXPECT_THAT(client
                  ->GetEntries(FakeTime(), Slapd::kBaseDN, pldap::SearchScope::kWholeSubtree,
                               "(sAMAccountName=jdoe)", {"cn"}, {})
                  .value_or(std::vector<pldap::Entry>()),
              SizeIs(1));
}

// Two unreachable hosts and three passes give 2 x 3 = 6 dial failures, 3 failed passes and 3
// pauses.
TEST_F(ClientTest, ConnectMakesThreePassesOverTheHostsPausingAfterEach) {
  std::shared_ptr<config::LDAP> config = Config();
  config->Hosts = {"127.0.0.2", "127.0.0.3"};  // slapd listens on 127.0.0.1 only
  const std::unique_ptr<Client> client = NewClient(config);
  EXPECT_EQ(client->Connect(FakeTime()).Text(), "could not connect within retry max");
  // The third pause follows the last pass too, although no further dial comes after it.
  EXPECT_THAT(clock_->Waits(), ElementsAre(kConnectPause, kConnectPause, kConnectPause));
  EXPECT_THAT(logs_.Messages("ERROR"),
              ElementsAre("failed to connect", "failed to connect", "failed to connect hosts",
                          "failed to connect", "failed to connect", "failed to connect hosts",
                          "failed to connect", "failed to connect", "failed to connect hosts"));
  const std::string port = std::to_string(config->Port);
  // LinesOf compares the whole message: this yields the six dial failures and leaves out the three
  // "failed to connect hosts" lines that begin with the same words.
  const auto failed = LinesOf("failed to connect");
  ASSERT_THAT(failed, SizeIs(6));
  EXPECT_EQ(failed[0]["url"], "ldap://127.0.0.2:" + port);
  EXPECT_EQ(failed[1]["url"], "ldap://127.0.0.3:" + port);
  EXPECT_THAT(failed[1]["err"].get<std::string>(), StartsWith("LDAP Result Code 200"));
  const auto passes = LinesOf("failed to connect hosts");
  ASSERT_THAT(passes, SizeIs(3));
  for (int pass = 0; pass < 3; ++pass) {
    // The logged attempt number counts from 1, so pass 0 of this loop is attempt 1.
    EXPECT_EQ(passes[pass]["retry attempts"], pass + 1);
  }
  // A Connect that gave up leaves the client in the same state as one that was not connected at
  // all.
  EXPECT_EQ(client->Bind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword).Text(),
            "should connect before binding");

  // The first host that answers ends the pass, without a pause.
  config->Hosts = {"127.0.0.2", "127.0.0.1"};
  const std::unique_ptr<Client> second = NewClient(config);
  ASSERT_FALSE(second->Connect(FakeTime()));
  // The connected host is reported as a full URL with scheme and port, not as the bare name from
  // the config.
  EXPECT_EQ(second->GetConnectedHost(), "ldap://127.0.0.1:" + port);
  // Still the three pauses of the first client. The unreachable first host adds one dial failure,
  // 6 + 1 = 7, and the second host then answers within the same pass.
  EXPECT_THAT(clock_->Waits(), SizeIs(3));
  EXPECT_THAT(LinesOf("failed to connect"), SizeIs(7));
}

TEST_F(ClientTest, CancellingAPauseOfConnectLeavesTheClientWithoutConnection) {
  std::shared_ptr<config::LDAP> config = Config();
  config->Hosts = {"127.0.0.2"};
  const std::unique_ptr<Client> client = NewClient(config);
  // Must be set before the thread starts. Otherwise the pauses would end at once and Connect could
  // run through its passes before the cancel arrives.
  clock_->HoldWaits(true);
  auto [context, cancel] = FakeTime().WithCancel();
  platform::Error error;
  // The thread gets its own copy of the context but writes error by reference, so error may be
  // read only after the join.
  std::thread connecting([&, context = context] { error = client->Connect(context); });
  // Returns once the thread sits in its pause, which makes the cancel hit the pause and not the
  // dial before it.
  clock_->AwaitWaiters(1);
  cancel();
  connecting.join();
  // The cancellation comes back bare, without a "failed to connect" prefix, so callers can compare
  // it directly.
  EXPECT_EQ(error, platform::Canceled());
  const platform::json::Document canceled = logs_.Find("canceled to connect");
  EXPECT_EQ(canceled.value("level", ""), "DEBUG");
  EXPECT_EQ(canceled.value("err", ""), platform::Canceled().Text());
  EXPECT_EQ(client->Bind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword).Text(),
            "should connect before binding");
}

TEST_F(ClientTest, DialsTLSForTheLdapsSchemeWrittenInAnyCase) {
  for (const std::string scheme : {"ldaps", "LDAPS"}) {
    std::shared_ptr<config::LDAP> config = Config();
    config->Scheme = scheme;
    config->Hosts = {"localhost"};
    // The TLS port expects a handshake first. If the upper-case scheme fell back to a plain dial,
    // the bind would fail here.
    config->Port = slapd_->LdapsPort();
    const std::unique_ptr<Client> client = NewClient(config);
    EXPECT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword))
        << scheme;
    EXPECT_EQ(client->GetURLs(),
              std::vector<std::string>{scheme + "://localhost:" + std::to_string(config->Port)});
  }
}

// Unlike Connect, this hands the caller a list of connections it owns, makes one attempt per host
// and does not pause.
TEST_F(ClientTest, GetConnectionsDialsEveryHostOnceWithinItsTimeLimit) {
  std::shared_ptr<config::LDAP> config = Config();
  config->Hosts = {"127.0.0.1", "localhost"};
  const Client client(config, platform::log::Default(), 20, 80, 3);
  platform::Result<std::vector<std::unique_ptr<pldap::Connection>>> connections =
      client.GetConnections(platform::kSecond * 5);
  ASSERT_TRUE(connections.has_value()) << connections.error().Text();
  ASSERT_THAT(*connections, SizeIs(2));
  // A successful bind on each shows that they are live sessions, usable independently of the
  // client's own connection.
  for (const std::unique_ptr<pldap::Connection>& connection : *connections) {
    EXPECT_FALSE(connection->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword));
  }

  // The first host that fails ends it.
  config->Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.1"};
  connections = client.GetConnections(platform::Duration());
  ASSERT_FALSE(connections.has_value());
  EXPECT_THAT(connections.error().Text(), StartsWith("failed to connect: LDAP Result Code 200"));
  EXPECT_THAT(clock_->Waits(), IsEmpty());

  // A peer that takes the connection but never answers the TLS handshake.
  const platform::UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel pick a free port, so the test cannot collide with another listener.
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(silent.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  // Nobody calls accept, yet the kernel completes the TCP connection from the backlog. The dial
  // therefore succeeds and the client is left waiting for the handshake.
  ASSERT_EQ(::listen(silent.Get(), 4), 0);
  // Overwrites the address with the one actually bound. It has to follow bind, since the port is
  // still 0 before that.
  ASSERT_EQ(::getsockname(silent.Get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  config->Scheme = "ldaps";
  config->Hosts = {"127.0.0.1"};
  config->Port = ntohs(address.sin_port);
  // The limit has to cover the handshake as well as the dial, because the peer sends nothing that
  // could end the wait.
  connections = client.GetConnections(platform::kMillisecond * 200);
  ASSERT_FALSE(connections.has_value());
  EXPECT_TRUE(pldap::HasResultCode(connections.error(), pldap::kNetworkError))
      << connections.error().Text();
}

TEST_F(ClientTest, GetEntriesSearchesEachScopeAndNeverHandsOutTheUserPassword) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  // The twins sit one level below the people base and two below the root. A single-level search
  // therefore finds both from the first and none from the second, while a base-object search
  // returns just the base itself.
  const struct {
    std::string base;
    pldap::SearchScope scope;
    std::string filter;
    std::vector<std::string> dns;
  } cases[] = {
      {Slapd::kBaseDN,
       pldap::SearchScope::kWholeSubtree,
       "(sAMAccountName=twin)",
       {"cn=Twin One,ou=people,dc=korva,dc=test", "cn=Twin Two,ou=people,dc=korva,dc=test"}},
      {kPeopleBase,
       pldap::SearchScope::kSingleLevel,
       "(sAMAccountName=twin)",
       {"cn=Twin One,ou=people,dc=korva,dc=test", "cn=Twin Two,ou=people,dc=korva,dc=test"}},
      {Slapd::kBaseDN, pldap::SearchScope::kSingleLevel, "(sAMAccountName=twin)", {}},
      {kPeopleBase, pldap::SearchScope::kBaseObject, "(objectClass=*)", {kPeopleBase}},
  };
  for (const auto& c : cases) {
    const auto entries = client->GetEntries(FakeTime(), c.base, c.scope, c.filter, {"cn"}, {});
    ASSERT_TRUE(entries.has_value()) << entries.error().Text();
    EXPECT_EQ(DNsOf(*entries), c.dns) << c.base << " " << c.filter;
  }

  // The manager may read the agent's password; the client never hands it out.
  for (const std::vector<std::string>& attributes :
       std::vector<std::vector<std::string>>{{}, {"*"}, {"USERPASSWORD", "cn"}, {"userpassword"}}) {
    // An empty list and "*" both ask for all user attributes; the other two lists name the
    // password outright, in upper and in lower case.
    const auto entries =
        client->GetEntries(FakeTime(), Slapd::kBindDN, pldap::SearchScope::kBaseObject,
                           "(objectClass=*)", attributes, {});
    ASSERT_TRUE(entries.has_value()) << entries.error().Text();
    ASSERT_THAT(*entries, SizeIs(1));
    for (const std::string& name : NamesOf(entries->front())) {
      EXPECT_FALSE(text::EqualFold(name, "userPassword")) << name;
    }
    // Checks both directions. A request for the password alone yields an entry without attributes
    // rather than an error, and the other three lists still deliver something, so the loop above
    // has names to look at.
    EXPECT_EQ(NamesOf(entries->front()).empty(),
              attributes == std::vector<std::string>{"userpassword"});
  }
  // Nor does a search sent as a plain request.
  const platform::Result<Response> plain = client->requestWithRetry(
      FakeTime(), pldap::SearchRequest{.BaseDN = Slapd::kBindDN,
                                       .Scope = pldap::SearchScope::kBaseObject,
                                       .Filter = "(objectClass=*)",
                                       .Attributes = {"*"}});
  ASSERT_TRUE(plain.has_value()) << plain.error().Text();
  // Response is a variant whose alternative follows the kind of request. A search yields entries,
  // and std::get throws if another alternative is held.
  const auto& found = std::get<std::vector<pldap::Entry>>(*plain);
  ASSERT_THAT(found, SizeIs(1));
  // Without this, an entry stripped of all its attributes would pass the loop below unnoticed.
  EXPECT_THAT(NamesOf(found.front()), Not(IsEmpty()));
  for (const std::string& name : NamesOf(found.front())) {
    EXPECT_FALSE(text::EqualFold(name, "userPassword")) << name;
  }

  // Controls go with the search: the server refuses a critical one it does not know.
  const auto refused = client->GetEntries(
      FakeTime(), Slapd::kBaseDN, pldap::SearchScope::kBaseObject, "(objectClass=*)", {},
      {{.Type = "1.3.6.1.4.1.55555.1", .Criticality = true, .Value = std::nullopt}});
  ASSERT_FALSE(refused.has_value());
  // The same search without the control would succeed, so the refusal shows that the control
  // reached the server with its critical flag.
  EXPECT_THAT(refused.error().Text(), StartsWith("failed to search entries: LDAP Result Code 12"));
}

// The steps form a chain on one entry: add, modify, rename, set a password, delete. Each relies on
// the state left by the one before, so they cannot be reordered.
TEST_F(ClientTest, SendsEachWriteKindOfRequest) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const std::string dn = "cn=New Person,ou=people,dc=korva,dc=test";
  // Records a failure without stopping, since ASSERT cannot be used in a lambda that returns a
  // value. After a failure it returns a default Response, and a caller's std::get may then throw
  // if it asks for another alternative.
  const auto send = [&](const Request& request) {
    platform::Result<Response> response = client->requestWithRetry(FakeTime(), request);
    EXPECT_TRUE(response.has_value()) << response.error().Text();
    return response.value_or(Response());
  };
  // Reads a value back through a compare request, which keeps the check of a write independent of
  // GetEntries.
  const auto holds = [&](const std::string& name, const std::string& attribute,
                         const std::string& value) {
    return std::get<bool>(
        send(pldap::CompareRequest{.DN = name, .Attribute = attribute, .Value = value}));
  };

  send(pldap::AddRequest{.DN = dn,
                         .Attributes = {{"objectClass", {"person", "organizationalPerson", "user"}},
                                        {"cn", {"New Person"}},
                                        {"sn", {"Person"}},
                                        {"sAMAccountName", {"nperson"}}}});
  EXPECT_TRUE(holds(dn, "sn", "Person"));
  // A compare that does not match is a successful response holding false, not an error, so send
  // does not complain.
  EXPECT_FALSE(holds(dn, "sn", "Other"));

  send(pldap::ModifyRequest{.DN = dn,
                            .Changes = {{.Operation = pldap::ModifyOperation::kReplace,
                                         .Modification = {"sn", {"Other"}}},
                                        {.Operation = pldap::ModifyOperation::kAdd,
                                         .Modification = {"description", {"added"}}}}});
  // Both changes travel in one request: the replace turns "Person" into "Other", and the add
  // creates an attribute the entry did not have.
  EXPECT_TRUE(holds(dn, "sn", "Other"));
  EXPECT_TRUE(holds(dn, "description", "added"));

  const std::string renamed = "cn=Renamed Person,ou=people,dc=korva,dc=test";
  // The new name is relative, so the entry stays below ou=people. From here on dn names nothing,
  // and the later steps use renamed.
  send(pldap::ModifyDNRequest{.DN = dn, .NewRDN = "cn=Renamed Person", .DeleteOldRDN = true});
  EXPECT_TRUE(holds(renamed, "sAMAccountName", "nperson"));

  // A password the server makes up, which then binds.
  const auto modified = std::get<pldap::PasswordModifyResult>(
      send(pldap::PasswordModifyRequest{.UserIdentity = renamed}));
  // Has to stop the test: the client refuses an empty password by itself, so the bind below would
  // fail for an unrelated reason.
  ASSERT_FALSE(modified.GeneratedPassword.empty());
  // A second client binds as the new user, which leaves the first one bound as the manager for the
  // delete.
  const std::unique_ptr<Client> user = NewClient(Config());
  EXPECT_FALSE(user->ConnectAndBind(FakeTime(), renamed, modified.GeneratedPassword));

  send(pldap::DeleteRequest{.DN = renamed});
  const platform::Result<bool> gone = client->Exist(FakeTime(), renamed, core::entry::Type::User());
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(pldap::HasResultCode(gone.error(), 32)) << gone.error().Text();
  // No request went through a back-off pause, and the missing object at the end is not retried
  // either.
  EXPECT_THAT(clock_->Waits(), IsEmpty());
}

// Exist answers false when the entry is there but is not of the kind, and returns an error when
// the name does not exist. ExistInSearchScope answers false for a missing name as well as for one
// outside the base of the kind.
TEST_F(ClientTest, ExistTellsEntriesOfAKindAndItsSearchScope) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const std::string absent = "cn=Nobody,ou=people,dc=korva,dc=test";
  const struct {
    bool in_scope;  // ExistInSearchScope, else Exist
    std::string dn;
    std::string kind;
    bool exists;
    std::string error;  // what the error begins with; empty when there is none
  } cases[] = {
      {false, kJohnDoe, "user", true, ""},
      {false, kJohnDoe, "group", false, ""},  // not a groupOfNames
      {false, kPeopleBase, "ou", true, ""},   // any entry
      {false, kJohnDoe, "credentials", false, "unsupported type: credentials"},
      {false, absent, "user", false,
       "failed to get entries: failed to search entries: LDAP Result Code 32 \"No such object\""},
      {true, kJohnDoe, "user", true, ""},
      {true, absent, "user", false, ""},
      {true, Slapd::kBindDN, "user", false, ""},  // outside the user base: not even asked
      {true, kPeopleBase, "group", false, ""},
  };
  for (const auto& c : cases) {
    const core::entry::Type kind(c.kind);
    const platform::Result<bool> exists = c.in_scope
                                              ? client->ExistInSearchScope(FakeTime(), c.dn, kind)
                                              : client->Exist(FakeTime(), c.dn, kind);
    if (c.error.empty()) {
      // On an error value_or supplies the opposite of the expected answer, so an unexpected error
      // fails the case whether true or false was expected.
      EXPECT_EQ(exists.value_or(!c.exists), c.exists) << c.dn << " " << c.kind;
    } else {
      ASSERT_FALSE(exists.has_value()) << c.dn << " " << c.kind;
      EXPECT_THAT(exists.error().Text(), StartsWith(c.error));
    }
  }

  // Nothing is sent for a kind that has no filter or a name outside the scope: a client
  // without connection answers without reconnecting.
  const std::unique_ptr<Client> unconnected = NewClient(Config());
  EXPECT_EQ(
      unconnected->Exist(FakeTime(), kJohnDoe, core::entry::Type::Credentials()).error().Text(),
      "unsupported type: credentials");
  // The agent lies below ou=service, so comparing names settles the answer. The default of true
  // makes an error fail the check as well.
  EXPECT_FALSE(
      unconnected->ExistInSearchScope(FakeTime(), Slapd::kBindDN, core::entry::Type::User())
          .value_or(true));
  EXPECT_THAT(LinesOf("try re-connecting to the ldap server"), IsEmpty());
}

TEST_F(ClientTest, AUserBaseOutsideASCIIHoldsTheAccountsUnderIt) {
  const std::shared_ptr<config::LDAP> config = MunichConfig();
  const std::unique_ptr<Client> client = NewClient(config);
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const std::string absent = "cn=Nobody,ou=Benutzer M\\c3\\bcnchen,dc=korva,dc=test";
  const struct {
    std::string dn;
    bool exists;
  } cases[] = {
      {kJuergenMuellerNormal, true},  // as a request carries the name
      {kJuergenMueller, true},        // as the directory writes it
      {absent, false},
      {kJohnDoe, false},  // outside the base
  };
  for (const auto& c : cases) {
    const platform::Result<bool> exists =
        client->ExistInSearchScope(FakeTime(), c.dn, core::entry::Type::User());
    ASSERT_TRUE(exists.has_value()) << c.dn << ": " << exists.error().Text();
    EXPECT_EQ(*exists, c.exists) << c.dn;
  }
  EXPECT_TRUE(IsEntryType(*config, core::entry::Type::User(), absent));
  EXPECT_TRUE(IsEntryType(*config, core::entry::Type::OU(), kJuergenMuellerNormal));
  EXPECT_FALSE(IsEntryType(*config, core::entry::Type::User(), kJohnDoe));
}

TEST_F(ClientTest, RetriesARetryableCodeWithBackOffAndReturnsOthersAtOnce) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const platform::Result<bool> busy =
      client->Exist(FakeTime(), Slapd::kBusyDN, core::entry::Type::OU());
  ASSERT_FALSE(busy.has_value());
  // Once the attempts are spent the error no longer names the busy code; the cause is found in the
  // log lines checked below.
  EXPECT_EQ(busy.error().Text(),
            "failed to get entries: failed to search entries: failed to request");
  // Three attempts have two pauses between them, the second twice the first: 20 s, then 20 x 2 =
  // 40 s. No pause follows the last attempt.
  EXPECT_THAT(clock_->Waits(), ElementsAre(platform::kSecond * 20, platform::kSecond * 40));
  const auto failures = LinesOf("failed to request via ldap");
  ASSERT_THAT(failures, SizeIs(3));
  EXPECT_EQ(failures[0]["level"], "ERROR");
  EXPECT_THAT(failures[0]["err"].get<std::string>(),
              StartsWith("LDAP Result Code 51 \"Server is busy\""));
  const auto retries = LinesOf("retry ldap request");
  // One fewer than the failures, because the retry line is written when another attempt follows.
  ASSERT_THAT(retries, SizeIs(2));
  // The "second" field is the length of the pause in seconds, not the number of the attempt.
  EXPECT_EQ(retries[0]["second"], 20);
  EXPECT_EQ(retries[1]["second"], 40);

  // No such object is sent once and comes back as it is.
  const platform::Result<Response> absent = client->requestWithRetry(
      FakeTime(), pldap::SearchRequest{.BaseDN = "cn=Nobody,dc=korva,dc=test",
                                       .Scope = pldap::SearchScope::kBaseObject,
                                       .Filter = "(objectClass=*)"});
  ASSERT_FALSE(absent.has_value());
  EXPECT_THAT(absent.error().Text(), StartsWith("LDAP Result Code 32 \"No such object\""));
  // An error that is not retried keeps its type, so callers can still read the result code from
  // it.
  EXPECT_EQ(absent.error().As<pldap::LDAPError>()->ResultCode, 32);
  // Both counts are unchanged from the busy request: the missing object added neither a pause nor
  // a failure line.
  EXPECT_THAT(clock_->Waits(), SizeIs(2));
  EXPECT_THAT(LinesOf("failed to request via ldap"), SizeIs(3));
}

TEST_F(ClientTest, CancellingARetryPauseReturnsTheContextsError) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  // Keeps the first back-off pause from ending, so the request is still in it when the cancel
  // comes.
  clock_->HoldWaits(true);
  auto [context, cancel] = FakeTime().WithCancel();
  platform::Result<Response> response;
  std::thread requesting([&, context = context] {
    response = client->requestWithRetry(
        context, pldap::SearchRequest{.BaseDN = Slapd::kBusyDN, .Filter = "(objectClass=*)"});
  });
  // The one waiter is the pause after the first busy answer; cancelling earlier could interrupt
  // the request itself.
  clock_->AwaitWaiters(1);
  cancel();
  requesting.join();
  ASSERT_FALSE(response.has_value());
  // The caller gets the cancellation, not the busy code that led to the pause.
  EXPECT_EQ(response.error(), platform::Canceled());
  EXPECT_EQ(logs_.Find("canceled retry").value("level", ""), "DEBUG");
  // One failure line shows that no second attempt was sent after the cancel.
  EXPECT_THAT(LinesOf("failed to request via ldap"), SizeIs(1));
}

TEST_F(ClientTest, ReconnectsAfterEveryNetworkFailureUntilTheAttemptsAreSpent) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const auto dropped = client->GetEntries(
      FakeTime(), Slapd::kDisconnectDN, pldap::SearchScope::kBaseObject, "(objectClass=*)", {}, {});
  ASSERT_FALSE(dropped.has_value());
  // The same text as for a server that stays busy: the network cause is not part of the returned
  // error.
  EXPECT_EQ(dropped.error().Text(), "failed to search entries: failed to request");
  // One request causes three reconnects. The last of them follows the failure that spends the
  // attempts, which leaves the client usable.
  EXPECT_THAT(LinesOf("try re-connecting to the ldap server"), SizeIs(3));
  const auto reconnected = LinesOf("re-connected to the ldap server");
  ASSERT_THAT(reconnected, SizeIs(3));
  EXPECT_EQ(reconnected[0]["url"], "ldap://127.0.0.1:" + std::to_string(slapd_->LdapPort()));
  EXPECT_THAT(clock_->Waits(), IsEmpty());  // no pause between reconnects

  // The connection that the last reconnect made serves the next request.
  EXPECT_TRUE(client->Exist(FakeTime(), kJohnDoe, core::entry::Type::User()).value_or(false));
}

// Three outages of growing length on one client. The waits add up across them, 0, then 1, then 1 +
// 3 = 4, so their order matters.
TEST_F(ClientTest, ReconnectsWhenTheDirectoryComesBack) {
  const std::unique_ptr<Client> client = NewClient(Config());
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const auto find = [&](const platform::Context& context) {
    return client->GetEntries(context, Slapd::kBaseDN, pldap::SearchScope::kWholeSubtree,
                              "(sAMAccountName=jdoe)", {"cn"}, {});
  };

  // Restarted while the client was idle: the next request reconnects (and binds) at once.
  ASSERT_FALSE(slapd_->Restart()) << slapd_->Output();
  // An anonymous client sees nothing, so finding the entry proves that the reconnect also bound
  // again.
  EXPECT_THAT(find(FakeTime()).value_or(std::vector<pldap::Entry>()), SizeIs(1));
  EXPECT_THAT(LinesOf("re-connected to the ldap server"), SizeIs(1));
  EXPECT_THAT(clock_->Waits(), IsEmpty());

  // Down for longer: the reconnect pauses, and finds the directory back after its pause.
  slapd_->Stop();
  // Set before the request starts, so that its pause lasts until the directory is running again.
  clock_->HoldWaits(true);
  platform::Result<std::vector<pldap::Entry>> found;
  // The second callable releases held pauses, so a thread stuck in one can still end. The thread
  // writes found by reference, which is why found is declared before it.
  support::BoundedThread requesting([&] { found = find(FakeTime()); },
                                    [&] { clock_->HoldWaits(false); });
  ASSERT_TRUE(clock_->AwaitWaiters(1)) << "the reconnect does not pause";
  // The directory must be up before the clock moves. The next pass dials right after the pause,
  // and if it failed, the request would enter a second pause that nothing advances.
  const platform::Error started = slapd_->Start();
  ASSERT_FALSE(started) << started.Text();
  clock_->Advance(kConnectPause);
  ASSERT_TRUE(requesting.Join()) << "the request does not end once the directory is back";
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  EXPECT_THAT(*found, SizeIs(1));
  // The first pass fails and pauses once, then the second pass connects.
  EXPECT_THAT(clock_->Waits(), ElementsAre(kConnectPause));
  EXPECT_EQ(client->GetConnectedHost(), "ldap://127.0.0.1:" + std::to_string(slapd_->LdapPort()));

  // Gone for good: the reconnect gives up after its three passes.
  slapd_->Stop();
  // This search runs on the test's own thread, so a held pause would block it with nobody left to
  // advance the clock.
  clock_->HoldWaits(false);
  const auto lost = find(FakeTime());
  ASSERT_FALSE(lost.has_value());
  // The text lists the layers from the outside in. A failed reconnect ends the request with its
  // own cause, instead of the general "failed to request" for spent attempts.
  EXPECT_EQ(lost.error().Text(),
            "failed to search entries: failed to re-connect: failed to connect and bind: failed to "
            "connect: could not connect within retry max");
  // One pause from the outage before plus three from these passes. Another attempt after the
  // failed reconnect would have added three more.
  EXPECT_THAT(clock_->Waits(), SizeIs(4));
  // A failed reconnect also clears the host, so the URL of the lost connection is not reported any
  // longer.
  EXPECT_EQ(client->GetConnectedHost(), "");
}

TEST_F(ClientTest, ABindRefusedOnReconnectLeavesNoConnectionAndTheNextRequestBindsAgain) {
  // The agent's account binds; the manager changes its password in the directory meanwhile.
  const std::shared_ptr<config::LDAP> config = Config();
  config->BindDN = Slapd::kBindDN;
  config->BindPasswd = Slapd::kBindPassword;
  const std::unique_ptr<Client> manager = NewClient(Config());
  ASSERT_FALSE(manager->ConnectAndBind(FakeTime(), Slapd::kAdminDN, Slapd::kAdminPassword));
  const auto set_password = [&](const std::string& password) {
    const platform::Result<Response> changed = manager->requestWithRetry(
        FakeTime(),
        pldap::ModifyRequest{.DN = Slapd::kBindDN,
                             .Changes = {{.Operation = pldap::ModifyOperation::kReplace,
                                          .Modification = {"userPassword", {password}}}}});
    ASSERT_TRUE(changed.has_value()) << changed.error().Text();
  };
  const std::unique_ptr<Client> client = NewClient(config);
  ASSERT_FALSE(client->ConnectAndBind(FakeTime(), Slapd::kBindDN, Slapd::kBindPassword));
  const auto find = [&] {
    return client->GetEntries(FakeTime(), Slapd::kBaseDN, pldap::SearchScope::kWholeSubtree,
                              "(sAMAccountName=jdoe)", {"cn"}, {});
  };

  // A dropped connection, and the reconnect's bind is refused: the request fails at once.
  set_password("changed-meanwhile");
  const auto refused = client->GetEntries(
      FakeTime(), Slapd::kDisconnectDN, pldap::SearchScope::kBaseObject, "(objectClass=*)", {}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().Text(),
              StartsWith("failed to search entries: failed to re-connect: failed to connect and "
                         "bind: failed to bind by cn=agent,ou=service,dc=korva,dc=test: LDAP "
                         "Result Code 49"));
  EXPECT_EQ(client->GetConnectedHost(), "");
  EXPECT_EQ(client->Bind(FakeTime(), Slapd::kBindDN, "changed-meanwhile").Text(),
            "should connect before binding")
      << "the unbound connection was kept";

  // Once the account binds again, the next request reconnects, binds and is answered as the
  // account, not anonymously.
  set_password(Slapd::kBindPassword);
  EXPECT_THAT(find().value_or(std::vector<pldap::Entry>()), SizeIs(1));
  EXPECT_THAT(LinesOf("re-connected to the ldap server"), SizeIs(1));

  // The same for a first connection whose bind is refused.
  const std::unique_ptr<Client> refused_first = NewClient(config);
  EXPECT_TRUE(
      pldap::HasResultCode(refused_first->ConnectAndBind(FakeTime(), Slapd::kBindDN, "wrong"), 49));
  EXPECT_EQ(refused_first->GetConnectedHost(), "");
  EXPECT_EQ(refused_first->Bind(FakeTime(), Slapd::kBindDN, Slapd::kBindPassword).Text(),
            "should connect before binding");
  EXPECT_THAT(clock_->Waits(), IsEmpty());
}

TEST(IsEntryTypeTest, ComparesTheNameWithTheKindsBaseInOneForm) {
  config::LDAP config;
  config.LowerUserSearchBase = "ou=people,dc=x";
  config.LowerGroupSearchBase = text::ToLower("OU=Gruppen München,DC=x");
  const struct {
    std::string kind;
    std::string dn;
    bool is;
  } cases[] = {
      {"user", "CN=A,OU=People,DC=X", true},
      {"user", "cn=a,ou=groups,dc=x", false},
      {"group", "cn=g,ou=Gruppen M\\c3\\bcnchen,dc=x", true},  // the normal form of requests
      {"group", "cn=g,OU=GRUPPEN MÜNCHEN,DC=X", true},
      {"group", "cn=g,ou=Gruppen M\\C3\\9Cnchen,dc=x", true},  // Ü escaped
      {"group", "cn=g,ou=Gruppen Munchen,dc=x", false},
      {"group", "cn=a,ou=people,dc=x", false},
      {"ou", "ou=sub,ou=gruppen m\\c3\\bcnchen,dc=x", true},
      {"ou", "ou=sub,ou=people,dc=x", true},
      {"ou", "ou=other,dc=x", false},
      {"credentials", "cn=a,ou=people,dc=x", false},
      // Blanks around separators are no part of a name.
      {"user", "cn=a,ou=people, dc=x", true},
      {"user", "cn=a,ou=people\\20,dc=x", false},
      // A text that is not a name is compared lower-cased as it is.
      {"user", "cn<a,ou=people,dc=x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEntryType(config, core::entry::Type(c.kind), c.dn), c.is) << c.kind << " " << c.dn;
  }
  config.LowerUserSearchBase.clear();  // an empty base matches every name
  EXPECT_TRUE(IsEntryType(config, core::entry::Type::User(), "cn=anything"));
}

TEST(RemoveExcludeAttributesTest, RemovesNamesInAnyCaseAndKeepsTheOrderOfTheRest) {
  pldap::Entry entry{.DN = "cn=a",
                     .Attributes = {{"cn", {"a"}},
                                    {"USERPASSWORD", {"x"}},
                                    {"mail", {"m"}},
                                    {"userPassword", {"y"}},
                                    {"Sn", {"s"}}}};
  // The entry is changed in place. Both spellings of the password go, not just the first match,
  // and "sn" removes "Sn": of five attributes two remain.
  RemoveExcludeAttributes(entry, {"userPassword", "sn"});
  EXPECT_THAT(NamesOf(entry), ElementsAre("cn", "mail"));
  // An empty list excludes nothing, so the entry stays as the first call left it.
  RemoveExcludeAttributes(entry, {});
  EXPECT_THAT(NamesOf(entry), ElementsAre("cn", "mail"));
}

}  // namespace
}  // namespace korva::server::lib::ldap
