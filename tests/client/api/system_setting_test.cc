// The system settings retrieval against the stand-in server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <fmt/format.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

namespace system = server::core::setting::system;
using support::Reply;
using support::StandInServer;
using ::testing::ElementsAre;
using testing::FakeTime;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::SettingsFor;
using ::testing::StartsWith;

// A new server, clock and client are made for each test, with the server first because the
// client's settings are taken from it.
class SystemSettingTest : public ::testing::Test {
 protected:
  // The record of kind S that `result` holds, or nullptr.
  template <typename S>
  static const S* RecordOf(const SystemSettingResult& result) {
    // Gives nullptr both when no record is there and when it is of another kind. The pointer leads
    // into the result, so the result must be kept in a variable for as long as the record is used.
    return result.setting ? std::get_if<S>(&*result.setting) : nullptr;
  }

  StandInServer server;
  FakeTime time;
  Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
};

TEST_F(SystemSettingTest, FetchesTheRawSectionIntoTheRecordOfItsName) {
  server.Respond("GET", "/p/server/setting/smtp/raw",
                 Reply::Json(200, R"({"host":"mail.example","port":587,"password":"p"})"));
  server.Respond("GET", "/p/server/setting/sourceOpenLDAP/raw",
                 Reply::Json(200, R"({"enabled":false,"searchBase":"DC=Korva"})"));

  // The section name does two jobs: it becomes part of the request path and it selects the type of
  // record that the answer is decoded into.
  const SystemSettingResult smtp = client.GetSystemSetting(time.context, "smtp");
  EXPECT_FALSE(smtp.error) << smtp.error.Text();
  const auto* record = RecordOf<system::SMTP>(smtp);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Host, "mail.example");
  EXPECT_EQ(record->Port, 587);
  EXPECT_EQ(record->Password.String(), "p");
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].path, "/p/server/setting/smtp/raw");
  EXPECT_EQ(server.Requests()[0].body, "");
  EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "application/json");

  const SystemSettingResult directory = client.GetSystemSetting(time.context, "sourceOpenLDAP");
  EXPECT_FALSE(directory.error) << directory.error.Text();
  // The section is disabled and names no hosts, and it decodes without an error although the test
  // runs no directory server.
  const auto* source = RecordOf<system::SourceOpenLDAP>(directory);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Common.SearchBase, "DC=Korva");
  // The answer doesn't contain this value. Decoding derives it from the search base, in lower
  // case: "DC=Korva" gives "ou=credentials,dc=korva".
  EXPECT_EQ(source->Common.LowerCredentialsDN, "ou=credentials,dc=korva");
}

TEST_F(SystemSettingTest, ASectionThatDoesNotDecodeComesBackBesideTheDecodingsOwnError) {
  // Supplies a port for the directory section below at which a connection attempt fails, so that
  // the live check has a certain outcome.
  const support::ClosedPort closed;
  server.Respond("GET", "/p/server/setting/auth/raw", Reply::Json(200, ""));
  // The section is complete and enabled, so that decoding gets as far as the live check. The
  // doubled braces are fmt's way of writing single ones, and the lone pair takes the port.
  server.Respond(
      "GET", "/p/server/setting/sourceActiveDirectory/raw",
      Reply::Json(
          200, fmt::format(R"({{"enabled":true,"hosts":["127.0.0.1"],"port":{},"pollingTime":"5m",)"
                           R"("userUniqueAttribute":"u","groupUniqueAttribute":"g",)"
                           R"("groupMemberAttribute":"member","groupMemberValueFormat":"dn",)"
                           R"("searchBase":"dc=k","userSearchBase":"dc=k","userSearchFilter":"f",)"
                           R"("groupSearchBase":"dc=k","groupSearchFilter":"f",)"
                           R"("minimumUIDNumber":1000,"minimumGIDNumber":1000}})",
                           closed.Port())));
  // Holds two odd values that are treated differently: the unknown algorithm is reported as an
  // error, while the negative stretch is replaced.
  server.Respond("GET", "/p/server/setting/passwordRetention/raw",
                 Reply::Json(200, R"({"enabled":true,"algorithm":"DES","attributes":[)"
                                  R"({"name":"a","key":"k","stretch":-1}]})"));

  const SystemSettingResult auth = client.GetSystemSetting(time.context, "auth");
  EXPECT_TRUE(auth.error);
  // The decoder's error comes without the "failed to unmarshal response body: " that the other
  // reading operations put in front.
  EXPECT_THAT(auth.error.Text(), Not(StartsWith("failed to")));
  const auto* empty = RecordOf<system::Auth>(auth);
  // Even here a record of the right kind is present beside the error, so a caller must look at the
  // error first and can't take a record as a sign of success.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->JWTSecretKey.String(), "");

  // The live check runs on the client's machine, and its error comes back as it is.
  const SystemSettingResult active = client.GetSystemSetting(time.context, "sourceActiveDirectory");
  EXPECT_THAT(active.error.Text(),
              StartsWith("cannot connect to ldap servers, use enabled=false when ldap servers are "
                         "under maintenance: failed to connect: LDAP Result Code 200"));
  // The record keeps what was decoded before the check failed. The common part holds the values
  // sent, while the polling time, which is checked last, never received its "5m".
  const auto* unreachable = RecordOf<system::SourceActiveDirectory>(active);
  ASSERT_NE(unreachable, nullptr);
  EXPECT_TRUE(unreachable->Common.Enabled);
  EXPECT_THAT(unreachable->Common.Hosts.ToValue(), ElementsAre("127.0.0.1"));
  EXPECT_EQ(unreachable->PollingTime.String(), "");

  const SystemSettingResult retention = client.GetSystemSetting(time.context, "passwordRetention");
  EXPECT_EQ(retention.error.Text(),
            R"(Unmarshal type error: field=algorithm, message=unsupported algorithm: "DES")");
  const auto* kept = RecordOf<system::PasswordRetention>(retention);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->Attributes.size(), 1U);
  // The attributes are decoded in spite of the refused algorithm, and the stretch of -1 comes back
  // as 1.
  EXPECT_EQ(kept->Attributes[0].Stretch, 1);
}

TEST_F(SystemSettingTest, AnUnknownNameIsRefusedBeforeAnythingIsSentAndFailedExchangesAreWrapped) {
  // Names must match exactly, so a difference in case is enough for a refusal. The last one would
  // change the request path if it were put into the URL unchecked.
  for (const std::string name : {"SMTP", "sourceopenldap", "", "smtp/../../password"}) {
    const SystemSettingResult refused = client.GetSystemSetting(time.context, name);
    EXPECT_EQ(refused.error.Text(), "unsupported section: " + name);
    EXPECT_FALSE(refused.setting.has_value()) << name;
  }
  // Checked after the loop, so it covers all the refused names at once.
  EXPECT_THAT(server.Requests(), IsEmpty());

  server.Respond("GET", "/p/server/setting/saml/raw",
                 Reply::Json(404, R"({"message":"no such section"})"));
  const SystemSettingResult missing = client.GetSystemSetting(time.context, "saml");
  EXPECT_EQ(missing.error.Text(), "failed to request: got 404 error: no such section");
  // The status stays reachable through the wrapping, just as with the server operations.
  ASSERT_NE(missing.error.As<ClientError>(), nullptr);
  EXPECT_EQ(missing.error.As<ClientError>()->StatusCode, 404);
  // A failed exchange leaves no record at all, unlike a failed decoding, which returns one beside
  // its error.
  EXPECT_FALSE(missing.setting.has_value());
}

}  // namespace
}  // namespace korva::client::api
