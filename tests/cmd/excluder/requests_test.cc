/*
 * Calls request() through a client pointed at a test HTTP server, then compares the exclusion
 * calls that server received and the Info lines that were logged. A look-up by DN decides the
 * path: an entry the server holds gets one PUT with the flag, an entry it lacks gets a POST,
 * followed by a PUT when the flag is false. A failing step ends the request, and its name starts
 * the error text. Tests set up the server's entries and answers before the call that depends on
 * them, and answers set earlier in a test stay in force for its later calls.
 */
#include "cmd/excluder/requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/auth_provider.h"
#include "tests/client/client_testing.h"
#include "tests/cmd/excluder/exclusion_server.h"

namespace korva::cmd::excluder {
namespace {

using client::testing::CapturedLog;
using client::testing::FakeTime;
using client::testing::SettingsFor;
using ::testing::ElementsAre;
using testing::ExclusionServer;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// request() is given this spelling and logs it unchanged. The look-up and the request bodies use
// the one below, with attribute names in lower case and the spaces after commas gone, while the
// values keep their case. Server entries therefore have to be registered under kNormalDN to be
// found.
constexpr std::string_view kDN = "CN=Ada Lovelace, CN=Users, DC=example, DC=com";
constexpr std::string_view kNormalDN = "cn=Ada Lovelace,cn=Users,dc=example,dc=com";

// The body of an exclusion request for kDN.
std::string Body(std::string_view exclusion) {
  // `exclusion` is spliced in as raw JSON, so "null", "true" and "false" become literals, not
  // strings. The result is compared as text, which makes the order of the members part of the
  // expectation.
  return R"({"dn":")" + std::string(kNormalDN) +
         R"(","entryUUID":"","primaryID":"","uniqueID":"","exclusion":)" + std::string(exclusion) +
         "}";
}

class RequestTest : public ::testing::Test {
 protected:
  // The Info lines as "<msg> <dn> <type> <exclusion>", the absent attributes left out.
  std::vector<std::string> InfoLines() const {
    std::vector<std::string> lines;
    for (const platform::json::Document& line : log.Lines()) {
      // The "use authProvider" line is not about an entry, so it is dropped to keep the expected
      // lists down to what happened to entries.
      if (line["level"] != "INFO" || line["msg"] == "use authProvider") {
        continue;
      }
      std::string text = line["msg"].get<std::string>();
      for (const char* key : {"dn", "type", "exclusion"}) {
        if (line.contains(key)) {
          // dump() would put quotes around a string, so strings are taken as they are. A boolean
          // has to go through dump(), which turns true into the text `true`, as in "updated <dn>
          // group true".
          text += " " + (line[key].is_string() ? line[key].get<std::string>() : line[key].dump());
        }
      }
      lines.push_back(text);
    }
    return lines;
  }

  // The order of these members matters: the client's settings come from `server`, so the server
  // must be built before the client and outlive it. Declared first, the log captures from before
  // the client exists.
  CapturedLog log{platform::log::Level::kInfo};
  ExclusionServer server;
  FakeTime time;
  client::api::Client client =
      client::api::NewClient(client::api::NullAuthProvider::Shared(), SettingsFor(server.Http()));
};

TEST_F(RequestTest, AnEntryTheServerLacksGetsAnExclusionRecord) {
  EXPECT_FALSE(request(time.context, client, "user", kDN, true));
  EXPECT_THAT(server.Exclusions(), ElementsAre("POST /p/user/exclusion " + Body("null")));
  EXPECT_THAT(InfoLines(), ElementsAre("created " + std::string(kDN) + " user"));
}

TEST_F(RequestTest, AnEntryTheServerHoldsIsUpdatedWithTheFlag) {
  server.Hold("group", std::string(kNormalDN));
  for (const bool exclusion : {true, false}) {
    EXPECT_FALSE(request(time.context, client, "group", kDN, exclusion));
  }
  EXPECT_THAT(server.Exclusions(), ElementsAre("PUT /p/group/exclusion " + Body("true"),
                                               "PUT /p/group/exclusion " + Body("false")));
  EXPECT_THAT(InfoLines(), ElementsAre("updated " + std::string(kDN) + " group true",
                                       "updated " + std::string(kDN) + " group false"));
}

TEST_F(RequestTest, AnEmptyAnswerCountsAsAnEntryTheServerLacks) {
  // The look-up succeeds with status 200 here, yet the object has no members and decodes to a zero
  // entry, which must lead to a create just as a missing entry does.
  server.Answer("user", std::string(kNormalDN), support::Reply::Json(200, "{}"));
  EXPECT_FALSE(request(time.context, client, "user", kDN, true));
  EXPECT_THAT(server.Exclusions(), ElementsAre("POST /p/user/exclusion " + Body("null")));
}

// The create request carries no exclusion value, so an entry to be included would be left
// with whatever the server makes of a new record; the update that follows sets it to false.
TEST_F(RequestTest, IncludingAnEntryTheServerLacksCreatesThenSetsFalse) {
  EXPECT_FALSE(request(time.context, client, "group", kDN, false));
  EXPECT_THAT(server.Exclusions(), ElementsAre("POST /p/group/exclusion " + Body("null"),
                                               "PUT /p/group/exclusion " + Body("false")));
  EXPECT_THAT(InfoLines(), ElementsAre("created " + std::string(kDN) + " group",
                                       "updated " + std::string(kDN) + " group false"));
}

TEST_F(RequestTest, FailuresNameTheirStep) {
  server.Answer("user", std::string(kNormalDN),
                support::Reply::Json(500, R"({"message":"database down"})"));
  const platform::Error lookup = request(time.context, client, "user", kDN, true);
  EXPECT_THAT(lookup.Text(), StartsWith("failed to get entry: failed to request: "));
  EXPECT_THAT(server.Exclusions(), IsEmpty()) << "no create or update after a failed look-up";

  // Without an identifier the ids request fails its own validation, so the error has the look-up's
  // prefix but no "failed to request" part.
  EXPECT_EQ(request(time.context, client, "user", "", true).Text(),
            "failed to get entry: failed to make ids request: failed to validate: required "
            "\"dn\", \"entryUUID\", \"primaryID\" or \"uniqueID\"");

  server.Http().Respond("POST", "/p/group/exclusion",
                        support::Reply::Json(403, R"({"message":"forbidden"})"));
  EXPECT_EQ(request(time.context, client, "group", kDN, true).Text(),
            "failed to create entry with exclusion: failed to request: got 403 error: forbidden");

  // Held under the normalized form of "CN=held", so the look-up below finds it and the request
  // goes on to the PUT, which is set to answer 409.
  server.Hold("user", "cn=held");
  server.Http().Respond("PUT", "/p/user/exclusion",
                        support::Reply::Json(409, R"({"message":"conflict"})"));
  EXPECT_EQ(request(time.context, client, "user", "CN=held", false).Text(),
            "failed to update entry with exclusion: failed to request: got 409 error: conflict");
  // The 403 set for the group POST above still applies. With the flag false a PUT would follow a
  // successful create, so an error naming the create step shows that the request stopped there.
  EXPECT_EQ(request(time.context, client, "group", kDN, false).Text(),
            "failed to create entry with exclusion: failed to request: got 403 error: forbidden")
      << "no update after a failed create";
  // Covers the whole test: "created" and "updated" are logged after their step succeeds, and none
  // did.
  EXPECT_THAT(InfoLines(), IsEmpty());
}

TEST(EntryTest, IsZeroOnlyWhenEveryMemberIsEmpty) {
  namespace entry = server::core::entry;
  EXPECT_TRUE(IsZero(entry::User{}));
  EXPECT_TRUE(IsZero(entry::Group{}));
  entry::User excluded;
  excluded.Base.Exclusion = true;
  entry::User with_time;
  // Even a default Time counts as content once it is assigned: what matters is that the member is
  // set, not which time it holds.
  with_time.PasswordUpdatedAt = platform::Time{};
  entry::Group with_id;
  with_id.PrimaryID = "g";
  entry::Group with_attribute;
  with_attribute.Base.Attributes.Set("cn", {"g"});
  for (const Entry& held :
       {Entry(excluded), Entry(with_time), Entry(with_id), Entry(with_attribute)}) {
    EXPECT_FALSE(IsZero(held));
  }
}

}  // namespace
}  // namespace korva::cmd::excluder
