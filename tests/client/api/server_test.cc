// The status, history and server operations against the stand-in server.
#include <gtest/gtest.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

using support::Reply;
using support::StandInServer;
using testing::FakeTime;
using testing::SettingsFor;

// GoogleTest builds a new fixture for each test, so the request counts and indices in the tests
// start from zero.
class ServerOperationsTest : public ::testing::Test {
 protected:
  // The server must be declared before the client, whose initializer reads the server's settings.
  StandInServer server;
  FakeTime time;
  Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
};

TEST_F(ServerOperationsTest, GetServerEnvMatchesNamesExactly) {
  server.Respond("GET", "/p/server/env/status",
                 Reply::Json(200, R"({"startedAt":"2024-03-04T05:06:07.5+01:00"})"));

  const platform::Result<server::api::value::ServerStatus> status =
      client.GetServerEnv(time.context, "status");
  ASSERT_TRUE(status) << status.error().Text();
  // The original offset and the fraction of a second survive the round trip: the time isn't
  // converted to UTC or cut to whole seconds.
  EXPECT_EQ(status->StartedAt.ToRFC3339().value(), "2024-03-04T05:06:07.5+01:00");

  // The two refusals differ: "ldap" is a known name without an implementation, while "Status"
  // isn't known because case counts. Neither sends anything, so the request count below stays at
  // 1.
  EXPECT_EQ(client.GetServerEnv(time.context, "ldap").error().Text(), "not implemented");
  EXPECT_EQ(client.GetServerEnv(time.context, "Status").error().Text(), "unsupported name: Status");
  EXPECT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "");
}

TEST_F(ServerOperationsTest, ReadingOperationsRefuseAnswersThatDoNotDecode) {
  // The answer is registered under the plain path with a space, while the recorded path checked
  // below has it as "%20". The kind is spelt "csvbatch" here and "csvBatch" in the answer that is
  // accepted.
  server.Respond("GET", "/p/server/task/t 1",
                 Reply::Json(200, R"({"id":"t 1","resource":{"kind":"csvbatch"}})"));
  server.Respond("GET", "/p/server/task/t2",
                 Reply::Json(200, R"({"id":"t2","lane":"l","resource":{"target":"x","kind":)"
                                  R"("csvBatch","payload":{"n":1}},"status":"Running",)"
                                  R"("registeredAt":"2024-01-01T00:00:00Z"})"));
  server.Respond("GET", "/p/history/h1", Reply::Json(200, ""));
  // A number stands where the decoder needs a time in text form, so valid JSON is refused as well
  // when a field has the wrong type.
  server.Respond("GET", "/p/server/env/status", Reply::Json(200, R"({"startedAt":5})"));

  const platform::Result<server::core::task::Entity> refused =
      client.GetServerTask(time.context, "t 1");
  // The exchange itself succeeded with a 200, so the failure comes from decoding alone, and its
  // text says so instead of "failed to request".
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with("failed to unmarshal response body: "))
      << refused.error().Text();
  EXPECT_EQ(server.Requests()[0].path, "/p/server/task/t%201");

  const platform::Result<server::core::task::Entity> task =
      client.GetServerTask(time.context, "t2");
  ASSERT_TRUE(task) << task.error().Text();
  EXPECT_EQ(task->Resource.Kind, "csvBatch");
  EXPECT_EQ(task->Status, "Running");

  // The list copies the errors out of results that are only temporaries. GetServerEnvStatus is
  // called directly here, without the choice by name in GetServerEnv.
  for (const platform::Error& error : {client.GetHistory(time.context, "h1").error(),
                                       client.GetServerEnvStatus(time.context).error()}) {
    EXPECT_TRUE(error.Text().starts_with("failed to unmarshal response body: ")) << error.Text();
  }
}

TEST_F(ServerOperationsTest, WritingOperationsSucceedOnAnyStatusBelow400WithoutReadingTheAnswer) {
  // The bodies here include plain text and, for the restart, a JSON array that is cut short.
  // Trying to decode either would fail, so success shows that the answer's content is left alone.
  server.Respond("POST", "/p/server/task",
                 Reply{.status = 201, .body = "not json", .content_type = "text/plain"});
  server.Respond("POST", "/p/server/task/t1/cancel", Reply::Json(200, ""));
  server.Respond("DELETE", "/p/server/task/t1", Reply::Json(204, ""));
  server.Respond("DELETE", "/p/server/login/sessions", Reply::Json(200, "{}"));
  server.Respond("POST", "/p/server/system/restart", Reply::Json(202, "[1,2"));

  // These operations return an Error, which is true when something failed, so EXPECT_FALSE means
  // success. The order of the calls fixes the indices used below.
  EXPECT_FALSE(client.CreateServerTask(time.context, R"({"lane":"x"})"));
  EXPECT_FALSE(client.CancelServerTask(time.context, "t1"));
  EXPECT_FALSE(client.DeleteServerTask(time.context, "t1"));
  EXPECT_FALSE(client.DeleteServerLoginSessions(time.context));
  EXPECT_FALSE(client.RestartAPIServer(time.context));

  const std::vector<support::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 5U);
  // The caller's JSON goes out exactly as given, without being parsed or rebuilt.
  EXPECT_EQ(requests[0].body, R"({"lane":"x"})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  // Starts at 1 because only the first request carries a body. The others still name a JSON
  // content type.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].body, "") << requests[i].path;
    EXPECT_EQ(requests[i].Header("Content-Type"), "application/json") << requests[i].path;
  }
}

TEST_F(ServerOperationsTest, TransportFailuresAreWrappedAndErrorStatusesStayReachable) {
  server.Respond("POST", "/p/server/system/restart", Reply::Json(500, "{}"));
  server.Respond("DELETE", "/p/server/task/gone",
                 Reply::Json(404, R"({"message":"no such task"})"));

  // A 500 is retried even for this POST, so a single call can send the restart five times before
  // it gives up.
  const platform::Error restart = client.RestartAPIServer(time.context);
  EXPECT_EQ(restart.Text(), "failed to request: failed to call do: POST " + server.BaseURL() +
                                "/p/server/system/restart giving up after 5 attempt(s), got "
                                "500: unexpected HTTP status 500 Internal Server Error");

  const platform::Error gone = client.DeleteServerTask(time.context, "gone");
  // A 404 isn't retried. Its text gains the same "failed to request: " prefix as the restart's,
  // but without a count of attempts.
  EXPECT_EQ(gone.Text(), "failed to request: got 404 error: no such task");
  // As looks through the added prefix to the ClientError inside, so callers can act on the status
  // code without parsing the text.
  ASSERT_NE(gone.As<ClientError>(), nullptr);
  EXPECT_EQ(gone.As<ClientError>()->StatusCode, 404);
}

}  // namespace
}  // namespace korva::client::api
