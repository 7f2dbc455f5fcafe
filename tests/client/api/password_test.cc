// UpdatePassword against the stand-in server: the body byte for byte, the zero-time rule, and
// each failure step.
#include <gtest/gtest.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

using server::core::entry::IDs;
using support::Reply;
using support::StandInServer;
using testing::CapturedLog;
using testing::FakeTime;
using testing::SettingsFor;

// Tests the password update from its arguments to the exact bytes sent and back to the decoded
// answer. The fixture registers a standing success reply, which individual tests override by
// queueing others ahead of it. SentBody reads the latest update from the server, so it is called
// after the request it should describe. The tests also pin where a failure occurs: bad
// identifiers, unencodable times and a bad host fail before sending, while error statuses and
// undecodable bodies fail after it.
class UpdatePasswordTest : public ::testing::Test {
 protected:
  UpdatePasswordTest() {
    // The extra key "x" checks that fields the client doesn't know are skipped while decoding.
    server.Respond("PUT", "/p/password", Reply::Json(200, R"({"notificationID":"n-1","x":1})"));
  }

  // Gives an empty string when nothing was sent, so a comparison fails with a readable message
  // instead of reading past an empty vector.
  std::string SentBody() const {
    const std::vector<support::RecordedRequest> sent = server.Requests("PUT", "/p/password");
    return sent.empty() ? "" : sent.back().body;
  }

  StandInServer server;
  FakeTime time;
  // Takes its settings from the server, which must therefore be declared first.
  Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
};

TEST_F(UpdatePasswordTest, SendsTheRecordInItsKeyOrderWithTheNormalisedName) {
  // The last argument is the zone offset in seconds: 2 * 3600 is written as +02:00. The
  // nanoseconds end in a zero, which is dropped, so 123456780 becomes .12345678.
  const platform::Time changed = platform::Time::FromCivil({.year = 2024,
                                                            .month = 5,
                                                            .day = 6,
                                                            .hour = 7,
                                                            .minute = 8,
                                                            .second = 9,
                                                            .nanosecond = 123'456'780},
                                                           2 * 3600);

  // The first name component has two parts in reverse order. Normalising sorts them as well as
  // lower-casing the types: "UID=as+CN=Alice Smith" becomes "cn=Alice Smith+uid=as".
  const platform::Result<server::api::handler::EntryUpdateResponse> answer =
      client.UpdatePassword(time.context,
                            IDs{.Type = server::core::entry::Type::User(),
                                .ID = "internal",
                                .DN = "UID=as+CN=Alice Smith, OU=Users,DC=example,DC=com"},
                            "p&ss<wörd>", changed);

  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->NotificationID, "n-1");
  EXPECT_EQ(SentBody(),
            R"({"dn":"cn=Alice Smith+uid=as,ou=Users,dc=example,dc=com","entryUUID":"",)"
            R"("primaryID":"","uniqueID":"","password":"p\u0026ss\u003cwörd\u003e",)"
            R"("updatedAt":"2024-05-06T07:08:09.12345678+02:00"})");
  const support::RecordedRequest sent = server.Requests()[0];
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  // The header is present with an empty value. A missing header would be std::nullopt and wouldn't
  // equal an empty string.
  EXPECT_EQ(sent.Header("Authorization"), "");
}

TEST_F(UpdatePasswordTest, TheZeroTimeStandsForNowInTheLocalZone) {
  const IDs ids{.EntryUUID = "e-1"};
  // Read from the same context that the client is given, so the expected text and the sent time
  // come from one clock.
  const platform::Time now = time.context.Now().Local();
  // The zero instant counts as zero in another zone too. The one-hour offset of the second value
  // must not show up in the body, which uses local time.
  for (const platform::Time zero : {platform::Time(), platform::Time().In(3600)}) {
    // An empty password is accepted and sent as such; the client doesn't check it.
    ASSERT_TRUE(client.UpdatePassword(time.context, ids, "", zero));
    EXPECT_EQ(SentBody(), R"({"dn":"","entryUUID":"e-1","primaryID":"","uniqueID":"",)"
                          R"("password":"","updatedAt":")" +
                              now.ToRFC3339().value() + R"("})");
  }
  // The Unix epoch is a different instant from the zero time, so it must be sent as given and not
  // replaced by now.
  ASSERT_TRUE(client.UpdatePassword(time.context, ids, "x", platform::Time::FromUnix(0)));
  EXPECT_NE(SentBody().find(R"("updatedAt":"1970-01-01T00:00:00Z")"), std::string::npos)
      << SentBody();
}

TEST_F(UpdatePasswordTest, RefusesIdentifiersThatNameNothingWithoutSending) {
  // Covers no identifier, a kind with an internal id, a DN of blanks, and a DN with unescaped
  // angle brackets. The reasons differ, so just the shared prefix is compared.
  for (const IDs& ids : {IDs{}, IDs{.Type = server::core::entry::Type::User(), .ID = "x"},
                         IDs{.DN = "   "}, IDs{.DN = "cn=<a>"}}) {
    const auto answer = client.UpdatePassword(time.context, ids, "p", platform::Time());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().Text().starts_with("failed to make ids parameter: "))
        << answer.error().Text();
  }
  EXPECT_TRUE(server.Requests().empty());
}

// RFC 3339 has room for a four-digit year, so the year 10000 can't be encoded. The caller must get
// this as an ordinary error, with no request sent and no error logged.
TEST_F(UpdatePasswordTest, ATimeWithoutRFC3339FormFailsWithoutEndingOrLogging) {
  const CapturedLog log;
  const auto answer = client.UpdatePassword(time.context, IDs{.DN = "cn=a"}, "p",
                                            platform::Time::FromCivil({.year = 10000}));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(
      answer.error().Text().starts_with("failed to create request: failed to marshal "
                                        "request body: "))
      << answer.error().Text();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(log.Messages("ERROR").empty());
}

TEST_F(UpdatePasswordTest, ReportsEachFailureStep) {
  // These three replies are used before the standing one from the constructor, in this order.
  server.Enqueue("PUT", "/p/password", Reply::Json(404, R"({"message":"no such user"})"));
  server.Enqueue("PUT", "/p/password", Reply::Json(200, ""));
  server.Enqueue("PUT", "/p/password", Reply::Json(201, "[]"));
  const IDs ids{.DN = "cn=a"};

  const auto missing = client.UpdatePassword(time.context, ids, "p", platform::Time());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "failed to request: got 404 error: no such user");
  ASSERT_NE(missing.error().As<ClientError>(), nullptr);
  EXPECT_EQ(missing.error().As<ClientError>()->StatusCode, 404);

  // The two passes read the empty body and then the array. Both statuses count as success, so the
  // failure comes from decoding: one is no JSON, the other isn't an object.
  for (int i = 0; i < 2; ++i) {
    const auto undecodable = client.UpdatePassword(time.context, ids, "p", platform::Time());
    ASSERT_FALSE(undecodable);
    EXPECT_TRUE(undecodable.error().Text().starts_with("failed to unmarshal response body: "))
        << undecodable.error().Text();
  }

  config::Client blank = SettingsFor(server);
  // The space makes the URL unparsable, so this fails while the request is being created.
  blank.Host = "bad host";
  const auto unaddressable = NewClient(NullAuthProvider::Shared(), blank)
                                 .UpdatePassword(time.context, ids, "p", platform::Time());
  ASSERT_FALSE(unaddressable);
  EXPECT_TRUE(unaddressable.error().Text().starts_with(
      "failed to create request: parse \"http://bad host:"))
      << unaddressable.error().Text();
  // One request for each queued reply: the 404 wasn't retried, and the bad host added none.
  EXPECT_EQ(server.Requests().size(), 3U);
}

}  // namespace
}  // namespace korva::client::api
