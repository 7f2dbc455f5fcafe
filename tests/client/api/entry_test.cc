// The entry operations against the stand-in server: paths, methods, bodies and error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "server/api/handler/dn_parameter.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

namespace entry = server::core::entry;
namespace handler = server::api::handler;
using support::Reply;
using support::StandInServer;
using testing::FakeTime;
using ::testing::HasSubstr;
using testing::SettingsFor;
using ::testing::StartsWith;

constexpr std::string_view kNoIdentifier =
    R"(failed to validate: required "dn", "entryUUID", "primaryID" or "uniqueID")";

// The identifying part of a body for the DN alone, normalised.
std::string IdentifiersOf(std::string_view normal_dn) {
  // The braces are left out so that a caller can close the object at once or append further keys,
  // as the exclusion test does. The name is inserted without JSON escaping, so pass one that holds
  // no quotes or backslashes.
  return R"("dn":")" + std::string(normal_dn) + R"(","entryUUID":"","primaryID":"","uniqueID":"")";
}

// GoogleTest builds a fresh fixture for each test, so request records and queued replies don't
// carry over from one test to the next.
class EntryOperationsTest : public ::testing::Test {
 protected:
  // Keeps the copied requests in a member so that the returned reference stays valid after the
  // call. A second call overwrites that member and invalidates earlier references. It must follow
  // a sent request, because it returns the first record.
  const support::RecordedRequest& OnlyRequest() const {
    requests_ = server.Requests();
    EXPECT_EQ(requests_.size(), 1U);
    return requests_.front();
  }

  StandInServer server;
  FakeTime time;
  // Members initialise in declaration order, so the server has to stay above the client, whose
  // settings are taken from it.
  Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
  // Upper-case attribute types and the blank after the first comma make normalisation visible: the
  // body should carry "cn=Ada Lovelace,ou=People,dc=example", with the case of the values kept.
  const entry::IDs dn_only{.DN = "CN=Ada Lovelace, OU=People,DC=example"};

 private:
  mutable std::vector<support::RecordedRequest> requests_;
};

TEST_F(EntryOperationsTest, GetOneSendsTheIdentifiersAndDecodesTheRecord) {
  server.Respond("GET", "/p/user",
                 Reply::Json(200, R"({"dn":"cn=Ada","exclusion":true,"primaryID":"u1",)"
                                  R"("passwordUpdatedAt":"2024-01-02T03:04:05Z"})"));
  // Sets the kind and the internal id along with the DN and one more identifier, so the body check
  // can tell which of the four are passed on.
  const platform::Result<entry::User> user = client.GetUser(
      time.context,
      entry::IDs{
          .Type = entry::Type::Group(), .ID = "internal", .DN = dn_only.DN, .UniqueID = "ada"});
  // A fatal check, because the lines below dereference the result.
  ASSERT_TRUE(user) << user.error().Text();
  EXPECT_EQ(user->Base.DN, "cn=Ada");
  EXPECT_TRUE(user->Base.Exclusion);
  EXPECT_EQ(user->PrimaryID, "u1");
  ASSERT_TRUE(user->PasswordUpdatedAt);

  const support::RecordedRequest& sent = OnlyRequest();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, "/p/user");
  // The two identifiers left unset still appear, as empty strings; the keys aren't dropped.
  EXPECT_EQ(sent.body,
            R"({"dn":"cn=Ada Lovelace,ou=People,dc=example","entryUUID":"","primaryID":"",)"
            R"("uniqueID":"ada"})")
      << "the kind and the internal id never travel";
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
}

TEST_F(EntryOperationsTest, GetOneOfEachKindUsesItsPath) {
  server.Respond("GET", "/p/group", Reply::Json(200, R"({"dn":"cn=g","primaryID":"g1"})"));
  server.Respond("GET", "/p/ou", Reply::Json(200, R"({"dn":"ou=o"})"));
  EXPECT_EQ(client.GetGroup(time.context, dn_only).value().PrimaryID, "g1");
  EXPECT_EQ(client.GetOU(time.context, dn_only).value().Base.DN, "ou=o");
  // Must be fatal, since the next lines index the record. The order of the records follows the
  // order of the two calls.
  ASSERT_EQ(server.Requests().size(), 2U);
  EXPECT_EQ(server.Requests()[0].path, "/p/group");
  EXPECT_EQ(server.Requests()[1].path, "/p/ou");
}

TEST_F(EntryOperationsTest, GetOneAnsweredWithNullOrAnEmptyObjectIsTheZeroRecord) {
  // Enqueue supplies one reply per request in the order queued, so the first pass of the loop
  // reads "null" and the second reads "{}".
  server.Enqueue("GET", "/p/user", Reply::Json(200, "null"));
  server.Enqueue("GET", "/p/user", Reply::Json(200, "{}"));
  for (int i = 0; i < 2; ++i) {
    const platform::Result<entry::User> user = client.GetUser(time.context, dn_only);
    ASSERT_TRUE(user) << user.error().Text();
    // Both bodies are valid JSON that sets no field, so the result is a success with default
    // values. Callers can't take success alone as proof that an entry was found.
    EXPECT_EQ(user->Base, entry::Base{});
    EXPECT_EQ(user->PrimaryID, "");
    EXPECT_FALSE(user->PasswordUpdatedAt);
  }
}

TEST_F(EntryOperationsTest, GetOneFailures) {
  // A queued reply is used up by one request, which lets the empty body queued further down answer
  // the next look-up on the same path.
  server.Enqueue("GET", "/p/user", Reply::Json(404, R"({"message":"no such user"})"));
  const platform::Result<entry::User> absent = client.GetUser(time.context, dn_only);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), "failed to request: got 404 error: no such user");
  // The typed error stays reachable through the added text, so callers can branch on the status
  // code instead of parsing the message.
  const auto* status = absent.error().As<ClientError>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->StatusCode, 404);

  // An empty body isn't JSON at all, so it fails to decode even with status 200, unlike "null" or
  // "{}".
  server.Enqueue("GET", "/p/user", Reply::Json(200, ""));
  EXPECT_THAT(client.GetUser(time.context, dn_only).error().Text(),
              StartsWith("failed to unmarshal response body: "));

  // Taken after the two requests above, so the refusals below are measured as "no increase" and
  // not as an empty record.
  const std::size_t sent = server.Requests().size();
  // A kind and an internal id don't count as identifiers, so this fails the same way as passing
  // nothing.
  EXPECT_EQ(client.GetUser(time.context, entry::IDs{.Type = entry::Type::User(), .ID = "x"})
                .error()
                .Text(),
            "failed to make ids request: " + std::string(kNoIdentifier));
  // "cn" has no equals sign and value, so it isn't a DN. This fails in parsing, with a different
  // text from the one for missing identifiers.
  EXPECT_THAT(client.GetGroup(time.context, entry::IDs{.DN = "cn"}).error().Text(),
              StartsWith("failed to make ids request: failed to make dn parameter: "));
  EXPECT_EQ(server.Requests().size(), sent) << "nothing on the wire";
}

// Runs the six exclusion calls from one table. Creating takes no mark and sends null; updating
// sends true, false, or null for an empty optional.
TEST_F(EntryOperationsTest, ExclusionOperationsSendTheMarkAndIgnoreTheAnswer) {
  const entry::IDs ids = dn_only;
  const platform::Context ctx = time.context;
  const struct {
    std::string method;
    std::string path;
    // std::function gives the differently typed lambdas a common field type. They capture by
    // reference, so ids and ctx must outlive the table.
    std::function<platform::Result<NullResponse>()> call;
    std::string exclusion;
  } cases[] = {
      {"POST", "/p/user/exclusion", [&] { return client.CreateUserExclusion(ctx, ids); }, "null"},
      {"POST", "/p/group/exclusion", [&] { return client.CreateGroupExclusion(ctx, ids); }, "null"},
      {"POST", "/p/ou/exclusion", [&] { return client.CreateOUExclusion(ctx, ids); }, "null"},
      {"PUT", "/p/user/exclusion", [&] { return client.UpdateUserExclusion(ctx, ids, true); },
       "true"},
      {"PUT", "/p/group/exclusion", [&] { return client.UpdateGroupExclusion(ctx, ids, false); },
       "false"},
      {"PUT", "/p/ou/exclusion", [&] { return client.UpdateOUExclusion(ctx, ids, std::nullopt); },
       "null"},
  };
  // Replies are registered by method and path together, so POST and PUT on the same path are
  // separate entries. The body is deliberately not JSON: the calls must succeed without decoding
  // it.
  for (const auto& c : cases) {
    server.Respond(c.method, c.path, Reply{.status = 201, .body = "<html>not json"});
  }
  // Calls run in table order, which is what allows request i to be compared with row i afterwards.
  for (const auto& c : cases) {
    const platform::Result<NullResponse> done = c.call();
    EXPECT_TRUE(done) << c.path << ": " << done.error().Text();
  }
  const std::vector<support::RecordedRequest> sent = server.Requests();
  // Stops the test on a count mismatch before the loop uses one index for both sequences.
  ASSERT_EQ(sent.size(), std::size(cases));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].method, cases[i].method);
    EXPECT_EQ(sent[i].path, cases[i].path);
    // For the PUT group row the body ends in "uniqueID":"","exclusion":false}, with the mark as a
    // bare JSON value and not a string.
    EXPECT_EQ(sent[i].body, "{" + IdentifiersOf("cn=Ada Lovelace,ou=People,dc=example") +
                                R"(,"exclusion":)" + cases[i].exclusion + "}")
        << cases[i].path;
  }
}

TEST_F(EntryOperationsTest, ExclusionOperationFailures) {
  // These calls report "ids parameter", while the look-ups and deletes report "ids request"; the
  // two prefixes are separate texts to keep.
  EXPECT_EQ(client.CreateUserExclusion(time.context, entry::IDs{}).error().Text(),
            "failed to make ids parameter: " + std::string(kNoIdentifier));
  EXPECT_EQ(client.UpdateGroupExclusion(time.context, entry::IDs{.DN = " "}, true).error().Text(),
            "failed to make ids parameter: " + std::string(kNoIdentifier))
      << "a DN of blanks names nothing";
  EXPECT_TRUE(server.Requests().empty());

  // Ignoring the answer applies to successful replies. On an error status the body's message is
  // still read and ends up in the error text.
  server.Respond("PUT", "/p/user/exclusion", Reply::Json(403, R"({"message":"forbidden"})"));
  const platform::Result<NullResponse> refused =
      client.UpdateUserExclusion(time.context, dn_only, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "failed to request: got 403 error: forbidden");
  EXPECT_NE(refused.error().As<ClientError>(), nullptr);
}

// An alias look-up differs from the other reads: an empty body is a success with no matches, not a
// decoding error.
TEST_F(EntryOperationsTest, AliasLookUps) {
  server.Enqueue("GET", "/p/user/ids", Reply::Json(200, ""));
  server.Enqueue("GET", "/p/user/ids",
                 Reply::Json(200, R"([{"type":"user","dn":"cn=a","primaryID":"p"}])"));
  // This record's type is an empty string, which the decoder refuses, so the whole look-up fails
  // instead of skipping the record.
  server.Enqueue("GET", "/p/group/ids", Reply::Json(200, R"([{"type":"","dn":"cn=g"}])"));

  const platform::Result<handler::AliasResponse> empty =
      client.GetUserIDs(time.context, "mail", "ada@example.com");
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_TRUE(empty->empty());
  const platform::Result<handler::AliasResponse> found =
      client.GetUserIDs(time.context, "Mail", "ada@example.com");
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_EQ(found->size(), 1U);
  EXPECT_EQ((*found)[0].PrimaryID, "p");
  EXPECT_THAT(client.GetGroupIDs(time.context, "cn", "g").error().Text(),
              StartsWith("failed to unmarshal response body: "));

  const std::vector<support::RecordedRequest> sent = server.Requests();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].body, R"({"aliasAttribute":"mail","aliasValue":"ada@example.com"})");
  // The attribute name keeps its capital M; lower-casing as done for DN attribute types isn't
  // applied here.
  EXPECT_EQ(sent[1].body, R"({"aliasAttribute":"Mail","aliasValue":"ada@example.com"})")
      << "sent as given";
  EXPECT_EQ(sent[2].path, "/p/group/ids");
}

// Covers list bodies and the range of answers: an array is decoded, "null" gives an empty list,
// and an empty body is an error.
TEST_F(EntryOperationsTest, ListsSendTheirBoundsUnchangedAndDecodeArrays) {
  server.Respond("GET", "/p/users", Reply::Json(200, R"([{"dn":"cn=a"},{"dn":"cn=b"}])"));
  server.Respond("GET", "/p/groups", Reply::Json(200, "null"));
  server.Respond("GET", "/p/ous", Reply::Json(200, ""));
  server.Respond("GET", "/p/group/members",
                 Reply::Json(200, R"([{"id":"m","group":{"type":"group","dn":"cn=g"},)"
                                  R"("member":{"type":"","dn":"cn=a"}}])"));
  server::core::query::Query query;
  // UnmarshalJSON returns an error that converts to true on failure, hence the negative assertion.
  ASSERT_FALSE(query.UnmarshalJSON(R"({"dn":"CN=A, DC=x"})"));
  const server::core::sort::Option ascending{.Key = "dn",
                                             .Direction = server::core::sort::kAscending};

  // A negative skip and a limit of 501 show that the client does no range check or clamping of its
  // own; the numbers reach the server as given.
  const platform::Result<std::vector<entry::User>> users =
      client.GetUsers(time.context, -5, 501, query, ascending);
  ASSERT_TRUE(users) << users.error().Text();
  ASSERT_EQ(users->size(), 2U);
  EXPECT_EQ((*users)[1].Base.DN, "cn=b");
  // The DN inside a query keeps its capitals and its blank, in contrast to a DN passed as an
  // identifier.
  EXPECT_EQ(server.Requests()[0].body,
            R"({"skip":-5,"limit":501,"sort":{"key":"dn","direction":"asc"},)"
            R"("query":{"dn":"CN=A, DC=x"}})");

  // A default-constructed query is encoded as null, so the key is present even when no filter is
  // given.
  EXPECT_TRUE(client.GetGroups(time.context, 0, 0, {}, ascending).value().empty());
  EXPECT_EQ(server.Requests()[1].body,
            R"({"skip":0,"limit":0,"sort":{"key":"dn","direction":"asc"},"query":null})");
  EXPECT_THAT(client.GetOUs(time.context, 0, 10, {}, ascending).error().Text(),
              StartsWith("failed to unmarshal response body: "));
  EXPECT_THAT(client.GetMembers(time.context, 0, 10, {}, ascending).error().Text(),
              StartsWith("failed to unmarshal response body: "))
      << "a member kind that the entry-kind reader refuses";

  // Four list requests have been sent by now; the refused sort below must not add a fifth.
  const std::size_t sent = server.Requests().size();
  EXPECT_THAT(client.GetUsers(time.context, 0, 10, {}, {.Key = "dn"}).error().Text(),
              StartsWith("failed to retrieve request: failed to marshal request body: "))
      << "a sort without a direction cannot be encoded";
  EXPECT_EQ(server.Requests().size(), sent);
}

// Runs the eleven create, update and delete calls from one table and checks that the id in the
// reply is handed back.
TEST_F(EntryOperationsTest, EntryAndMembershipChangesReturnTheNotificationID) {
  handler::EntryRequest request;
  ASSERT_FALSE(request.DN.Parse("CN=New, DC=example"));
  request.Attributes.Set("mail", {"new@example.com"});
  // The Unix epoch in UTC gives a fixed text for the body comparison, "1970-01-01T00:00:00Z".
  request.UpdatedAt = platform::Time::FromUnix(0, 0).UTC();
  handler::MemberRequest membership;
  // The group is named by DN and the member by primary id, so the body shows that the two sides
  // are filled independently.
  ASSERT_FALSE(membership.Group.DN.Parse("cn=g"));
  membership.Member.PrimaryID = "u1";

  const platform::Context ctx = time.context;
  const struct {
    std::string method;
    std::string path;
    std::function<platform::Result<handler::EntryUpdateResponse>()> call;
  } cases[] = {
      {"POST", "/p/user", [&] { return client.CreateUser(ctx, request); }},
      {"POST", "/p/group", [&] { return client.CreateGroup(ctx, request); }},
      {"POST", "/p/ou", [&] { return client.CreateOU(ctx, request); }},
      {"PUT", "/p/user", [&] { return client.UpdateUser(ctx, request); }},
      {"PUT", "/p/group", [&] { return client.UpdateGroup(ctx, request); }},
      {"PUT", "/p/ou", [&] { return client.UpdateOU(ctx, request); }},
      {"DELETE", "/p/user", [&] { return client.DeleteUser(ctx, dn_only); }},
      {"DELETE", "/p/group", [&] { return client.DeleteGroup(ctx, dn_only); }},
      {"DELETE", "/p/ou", [&] { return client.DeleteOU(ctx, dn_only); }},
      {"POST", "/p/group/member", [&] { return client.CreateMember(ctx, membership); }},
      {"DELETE", "/p/group/member", [&] { return client.DeleteMember(ctx, membership); }},
  };
  for (const auto& c : cases) {
    // The id repeats the route, for example "DELETE/p/ou". A call that reached another row's route
    // would return that row's id and fail below.
    server.Respond(c.method, c.path,
                   Reply::Json(200, R"({"notificationID":")" + c.method + c.path + R"("})"));
  }
  for (const auto& c : cases) {
    const platform::Result<handler::EntryUpdateResponse> done = c.call();
    ASSERT_TRUE(done) << c.path << ": " << done.error().Text();
    EXPECT_EQ(done->NotificationID, c.method + c.path);
  }
  const std::vector<support::RecordedRequest> sent = server.Requests();
  ASSERT_EQ(sent.size(), std::size(cases));
  // Rows 0, 6 and 9 stand for the three body shapes: an entry record, bare identifiers and a
  // membership. These indexes depend on the table order, so inserting a row above them means
  // adjusting them. The entry body also shows unset flags sent as false and unset timestamps as
  // null.
  EXPECT_EQ(sent[0].body,
            R"({"dn":"cn=New,dc=example","attributes":{"mail":["new@example.com"]},)"
            R"("operationalAttributes":{"entryUUID":"","createTimestamp":null,)"
            R"("modifyTimestamp":null},"updatedAt":"1970-01-01T00:00:00Z","force":false,)"
            R"("merge":false,"exclusion":false})");
  EXPECT_EQ(sent[6].body, "{" + IdentifiersOf("cn=Ada Lovelace,ou=People,dc=example") + "}");
  EXPECT_EQ(sent[9].body, R"({"group":{"dn":"cn=g","entryUUID":"","primaryID":"","uniqueID":""},)"
                          R"("member":{"dn":"","entryUUID":"","primaryID":"u1","uniqueID":""}})");

  // Registering the route again replaces its earlier reply. Unlike the exclusion calls, these need
  // a decodable answer, because the id is read from it.
  server.Respond("PUT", "/p/user", Reply::Json(200, ""));
  EXPECT_THAT(client.UpdateUser(ctx, request).error().Text(),
              StartsWith("failed to unmarshal response body: "));
  EXPECT_EQ(client.DeleteOU(ctx, entry::IDs{}).error().Text(),
            "failed to make ids request: " + std::string(kNoIdentifier));
}

}  // namespace
}  // namespace korva::client::api
