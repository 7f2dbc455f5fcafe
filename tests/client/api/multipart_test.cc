// Multipart forms written while they are sent, against the stand-in server.
#include <gtest/gtest.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

using server::config::Secret;
using support::Reply;
using support::StandInServer;
using testing::CapturedLog;
using testing::FakeTime;
using testing::SettingsFor;

// Tests forms that are produced by a callback while the request is being sent. The client runs the
// callback for an attempt and wraps its output in a boundary that differs between requests, so
// BoundaryOf reads it from the Content-Type header before a body can be compared. It returns an
// empty string when the header is missing or of another type. The tests cover a complete upload, a
// callback that fails partway, and a repeat after a 401, where the callback must be able to run
// again from the start.
std::string BoundaryOf(const support::RecordedRequest& request) {
  const std::string type = request.Header("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  return type.starts_with(prefix) ? type.substr(prefix.size()) : "";
}

// Order matters: Write adds to the part opened last, so the file part must be created before its
// content. An error converts to true and ends the form early. The closing boundary isn't written
// here, yet it appears in the sent body.
platform::Error WriteUpload(platform::http::MultipartWriter& writer) {
  if (platform::Error error = writer.WriteField("type", "user")) return error;
  if (platform::Error error = writer.CreateFormFile("file", "users.csv")) return error;
  return writer.Write("dn\r\ncn=a,dc=example\r\n");
}

TEST(RequestMultipartStreamTest, StreamsTheFormInChunks) {
  StandInServer server;
  server.Respond("POST", "/p/csv", Reply::Json(200, R"({"csvID":"c-1"})"));
  config::Client cfg = SettingsFor(server);
  // Setting this password alone is enough for GetAuthProvider to pick Basic authentication, which
  // the header check below confirms.
  cfg.BasicAuthPasswd = Secret("p");
  const Client client = NewClient(GetAuthProvider(cfg), cfg);
  FakeTime time;

  const platform::Result<std::string> answer =
      client.RequestMultipartStream(time.context, "POST", client.GetURL("/p/csv"), WriteUpload);

  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(*answer, R"({"csvID":"c-1"})");
  ASSERT_EQ(server.Requests().size(), 1U);
  const support::RecordedRequest request = server.Requests()[0];
  const std::string boundary = BoundaryOf(request);
  // Fatal, so that an empty result from BoundaryOf stops the test here and not in a confusing body
  // mismatch.
  ASSERT_EQ(boundary.size(), 60U);
  // The length isn't known when sending starts, so the body goes out in chunks and Content-Length
  // must be absent.
  EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(request.Header("Content-Length"), std::nullopt);
  EXPECT_EQ(request.Header("Authorization"), "Basic OnA=");
  // The file content ends with its own line break, and the next one belongs to the boundary. That
  // is why two stand in a row before the last delimiter.
  EXPECT_EQ(request.body,
            "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nuser\r\n--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; "
                "filename=\"users.csv\"\r\nContent-Type: application/octet-stream\r\n"
                "\r\ndn\r\ncn=a,dc=example\r\n\r\n--" +
                boundary + "--\r\n");
}

TEST(RequestMultipartStreamTest, AFailingFormFailsTheAttemptAndNothingArrivesWhole) {
  StandInServer server;
  server.Respond("POST", "/p/csv", Reply::Json(200, "{}"));
  config::Client cfg = SettingsFor(server);
  // One retry means two attempts, which accounts for the two log messages expected at the end.
  cfg.RetryMax = 1;
  const Client client = NewClient(NullAuthProvider::Shared(), cfg);
  FakeTime time;
  // Has to exist before the upload starts in order to catch its messages.
  const CapturedLog log;
  const platform::Error missing = platform::Error::New("no such file");

  const platform::Result<std::string> answer = client.RequestMultipartStream(
      time.context, "POST", client.GetURL("/p/csv"), [&](platform::http::MultipartWriter& writer) {
        // Writes a field first, so the failure comes when part of the form has already been
        // produced.
        if (platform::Error error = writer.WriteField("type", "user")) return error;
        return missing;
      });

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "failed to call do: no response, unexpected error: Post \"" +
                                       client.GetURL("/p/csv") + "\": no such file");
  // The original error must stay identifiable inside the wrapped one, so callers can test for
  // their own failure.
  EXPECT_TRUE(answer.error().Is(missing));
  // The server records complete requests, so a form broken off midway leaves no trace there.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(log.Messages("ERROR"), (std::vector<std::string>{"failed to write multipart form",
                                                             "failed to write multipart form"}));
}

// Path under test: log in and get token "a", upload and receive 401, refresh to token "b", then
// upload again with the new token.
TEST(RequestMultipartStreamTest, A401ReplaysWithTheFormWrittenAgain) {
  StandInServer server;
  server.Respond("POST", "/auth/account/login",
                 Reply::Json(200, R"({"accessToken":"a","refreshToken":"r"})"));
  server.Respond("POST", "/auth/account/refresh", Reply::Json(200, R"({"accessToken":"b"})"));
  // The queued reply goes first and is used once; the standing reply on the next line then answers
  // the repeat.
  server.Enqueue("POST", "/p/csv", Reply::Json(401, "{}"));
  server.Respond("POST", "/p/csv", Reply::Json(200, "{}"));
  config::Client cfg = SettingsFor(server);
  cfg.AccountAuthPasswd = Secret("s");
  const Client client = NewClient(GetAuthProvider(cfg), cfg);
  FakeTime time;
  int forms = 0;

  ASSERT_TRUE(client.RequestMultipartStream(time.context, "POST", client.GetURL("/p/csv"),
                                            [&](platform::http::MultipartWriter& writer) {
                                              // Counts callback runs, to show that the repeat
                                              // calls it again instead of resending stored bytes.
                                              ++forms;
                                              return WriteUpload(writer);
                                            }));

  // Filtered by route, because the login and refresh calls reach the same server.
  const std::vector<support::RecordedRequest> uploads = server.Requests("POST", "/p/csv");
  ASSERT_EQ(uploads.size(), 2U);
  EXPECT_EQ(forms, 2);
  // Different boundaries confirm that the second form was built anew.
  EXPECT_NE(BoundaryOf(uploads[0]), BoundaryOf(uploads[1]));
  EXPECT_EQ(uploads[1].Header("Authorization"), "Bearer b");
  EXPECT_NE(uploads[1].body.find("cn=a,dc=example"), std::string::npos);
}

}  // namespace
}  // namespace korva::client::api
