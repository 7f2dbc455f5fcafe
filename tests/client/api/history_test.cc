// The history and listing operations against the stand-in server.
#include <gtest/gtest.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

namespace handler = server::api::handler;
namespace sort = server::core::sort;
using support::Reply;
using support::StandInServer;
using testing::FakeTime;
using testing::SettingsFor;

server::core::query::Query QueryOf(std::string_view json) {
  server::core::query::Query query;
  EXPECT_FALSE(query.UnmarshalJSON(json));
  return query;
}

class HistoryTest : public ::testing::Test {
 protected:
  StandInServer server;
  FakeTime time;
  // Reads its settings from the server, so it must be declared after it.
  Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
};

TEST_F(HistoryTest, CreateHistoryPostsTheRecordAndIgnoresTheAnswer) {
  // The first reply is XML and the second is empty. Both must count as success, which shows that
  // neither the content type nor the body is examined.
  server.Enqueue("POST", "/p/history",
                 Reply{.status = 201, .body = "<ok/>", .content_type = "text/xml"});
  server.Enqueue("POST", "/p/history", Reply::Json(200, ""));
  handler::HistoryCreateRequest request{.Type = "IDFederation",
                                        .Result = "Failed",
                                        .FailedType = "TollvaneFailed",
                                        .Message = "boom",
                                        .Detail = server::core::history::Detail{{"n", 1}}};

  // CreateHistory returns a bare error, so false means success.
  EXPECT_FALSE(client.CreateHistory(time.context, request));
  // Clearing the optional detail must send "detail":null and not drop the key, as the second body
  // check shows.
  request.Detail.reset();
  EXPECT_FALSE(client.CreateHistory(time.context, request));

  // Asks for the records of one method and path, so the indexes below refer to history posts
  // alone.
  const std::vector<support::RecordedRequest> posts = server.Requests("POST", "/p/history");
  ASSERT_EQ(posts.size(), 2U);
  EXPECT_EQ(posts[0].body, R"({"type":"IDFederation","result":"Failed","failedType":)"
                           R"("TollvaneFailed","message":"boom","detail":{"n":1}})");
  EXPECT_EQ(posts[1].body, R"({"type":"IDFederation","result":"Failed","failedType":)"
                           R"("TollvaneFailed","message":"boom","detail":null})");
}

// A 500 status is retried by the transport: five attempts are made, the first one and four
// retries. The error then comes from the transport's text and doesn't have the "got 500 error"
// form that a refused request such as a 404 has.
TEST_F(HistoryTest, CreateHistoryGivesUpAfterTheTransportsRetries) {
  // Respond keeps answering with the same reply, which is needed here because each attempt must
  // meet the same failure.
  server.Respond("POST", "/p/history", Reply::Json(500, "{}"));
  const platform::Error error = client.CreateHistory(time.context, {});
  // The base URL is joined in at run time because it belongs to the server of this test.
  EXPECT_EQ(error.Text(), "failed to request: failed to call do: POST " + server.BaseURL() +
                              "/p/history giving up after 5 attempt(s), got 500: unexpected HTTP "
                              "status 500 Internal Server Error");
  EXPECT_EQ(server.Requests().size(), 5U);
}

TEST_F(HistoryTest, ListsSendTheirRequestAndReadArrays) {
  // The second record has just an id and the first a null detail; missing and null fields must not
  // stop the list from decoding.
  server.Respond("GET", "/p/histories",
                 Reply::Json(200, R"([{"id":"h1","type":"Auth","detail":null},{"id":"h2"}])"));
  server.Respond("GET", "/p/server/db/collections/count", Reply::Json(200, R"({"users":3})"));
  server.Respond("GET", "/p/server/db/collection/users/count", Reply::Json(200, R"({"users":2})"));
  const server::core::query::Query query = QueryOf(R"({"type":"Auth"})");

  // A direction of -1 is written as "desc" in the body, and the limit of 501 passes through
  // unchanged.
  const auto histories =
      client.GetHistories(time.context, 5, 501, query,
                          sort::Option{.Key = "registeredAt", .Direction = sort::Direction(-1)});
  ASSERT_TRUE(histories) << histories.error().Text();
  ASSERT_EQ(histories->size(), 2U);
  EXPECT_EQ((*histories)[0].Type, "Auth");
  EXPECT_EQ(server.Requests()[0].body,
            R"({"skip":5,"limit":501,"sort":{"key":"registeredAt","direction":"desc"},)"
            R"("query":{"type":"Auth"}})");

  // This call takes no sort argument, yet the body carries one: the client fills in the key
  // "dummy" and "asc". An empty query object stays {} and doesn't turn into null.
  const auto all = client.GetServerDBCollectionsCount(time.context, 0, 0, QueryOf("{}"));
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(all->at("users"), 3);
  EXPECT_EQ(server.Requests()[1].body,
            R"({"skip":0,"limit":0,"sort":{"key":"dummy","direction":"asc"},"query":{}})");

  // The collection name goes into the path and not the body. The differing counts, 3 above and 2
  // here, show which reply was read.
  const auto one = client.GetServerDBCollectionCount(time.context, "users", {"dn"}, "dn_1", query);
  ASSERT_TRUE(one) << one.error().Text();
  EXPECT_EQ(one->at("users"), 2);
  EXPECT_EQ(server.Requests()[2].body,
            R"({"fields":["dn"],"index":"dn_1","query":{"type":"Auth"}})");
}

// Separates two failures: an answer that can't be decoded, which costs a request, and a sort that
// can't be encoded, which fails before sending.
TEST_F(HistoryTest, ListsRefuseEmptyAnswersAndUnencodableSorts) {
  server.Respond("GET", "/p/histories", Reply::Json(200, ""));
  const auto empty = client.GetHistories(time.context, 0, 10, QueryOf("{}"),
                                         sort::Option{.Key = "id", .Direction = sort::kAscending});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Text().starts_with("failed to unmarshal response body: "))
      << empty.error().Text();

  // No reply is registered for tasks, because direction 0 has no text form and the body can't be
  // built.
  const auto unsorted =
      client.GetServerTasks(time.context, 0, 10, QueryOf("{}"),
                            sort::Option{.Key = "id", .Direction = sort::Direction(0)});
  ASSERT_FALSE(unsorted);
  EXPECT_EQ(unsorted.error().Text(),
            "failed to create request: failed to marshal request body: unknown direction");
  // The one request is the history list above.
  EXPECT_EQ(server.Requests().size(), 1U);
}

TEST_F(HistoryTest, PingAndVersionReadTheirRecords) {
  server.Respond("GET", "/p/ping",
                 Reply::Json(200, R"({"message":"pong","remoteAddr":"127.0.0.1:5",)"
                                  R"("realIP":"127.0.0.1","updatedAt":"2024-01-02T03:04:05Z"})"));
  // The version route lies outside the /p prefix used by the other calls in these tests.
  server.Respond("GET", "/status/version", Reply::Json(200, R"({"korvaVersion":"1.2.3"})"));
  const auto pong = client.GetPing(time.context);
  ASSERT_TRUE(pong) << pong.error().Text();
  EXPECT_EQ(pong->Message, "pong");
  const auto version = client.GetVersion(time.context);
  ASSERT_TRUE(version) << version.error().Text();
  EXPECT_EQ(version->KorvaVersion, "1.2.3");
}

}  // namespace
}  // namespace korva::client::api
