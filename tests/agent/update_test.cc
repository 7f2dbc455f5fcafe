#include "agent/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "agent/errors.h"
#include "agent_testing.h"
#include "client/api/auth_provider.h"
#include "client/api/client_error.h"
#include "message/password_data.h"
#include "platform/json/record.h"
#include "support/log_capture.h"

namespace korva::agent {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

platform::Time ChangedAt() { return platform::Time::FromUnixMilli(1'786'000'000'250).Local(); }

class UpdateStepTest : public testing::DirectoryFixture {
 protected:
  platform::Result<PasswordUpdate> Update(const config::Agent& settings,
                                          const message::PasswordData& data) {
    const client::api::Client client =
        client::api::NewClient(client::api::GetAuthProvider(settings.Client), settings.Client);
    return requestPasswordUpdate(FakeTime(), client, directory_, settings, data);
  }
  platform::Result<PasswordUpdate> Update(const message::PasswordData& data) {
    return Update(Settings(), data);
  }

  support::LogCapture logs_;
  Directory directory_;
};

TEST_F(UpdateStepTest, DeliversTheNameInNormalFormOverLDAPAndLDAPS) {
  server_.Enqueue("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"n-1"})"));
  server_.Enqueue("PUT", "/p/password", support::Reply::Json(200, R"({"notificationID":"n-2"})"));
  for (const bool tls : {false, true}) {
    const platform::Result<PasswordUpdate> update =
        Update(Settings(tls), {.Username = testing::kSmithAccount,
                               .Password = "Zebra-Pass-42",
                               .UpdatedAt = ChangedAt()});
    ASSERT_TRUE(update.has_value()) << update.error().Text();
    EXPECT_FALSE(update->Skipped);
    EXPECT_EQ(update->NotificationID, tls ? "n-2" : "n-1");
  }
  const std::vector<support::RecordedRequest> puts = server_.Requests("PUT", "/p/password");
  ASSERT_THAT(puts, SizeIs(2));
  const platform::json::Document expected = {{"dn", testing::kSmithNormalDN},
                                             {"entryUUID", ""},
                                             {"primaryID", ""},
                                             {"uniqueID", ""},
                                             {"password", "Zebra-Pass-42"},
                                             {"updatedAt", ChangedAt().ToRFC3339().value()}};
  EXPECT_EQ(platform::json::Parse(puts[0].body).value(), expected);
  EXPECT_EQ(puts[1].body, puts[0].body);
}

TEST_F(UpdateStepTest, SkipsUnknownAndComputerAccountsWithoutARequest) {
  for (const char* name : {"nobody", "WS01$", "st*"}) {
    const platform::Result<PasswordUpdate> update =
        Update({.Username = name, .Password = "x", .UpdatedAt = ChangedAt()});
    ASSERT_TRUE(update.has_value()) << name << ": " << update.error().Text();
    EXPECT_TRUE(update->Skipped) << name;
    EXPECT_THAT(update->NotificationID, IsEmpty());
  }
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

TEST_F(UpdateStepTest, AServerFailureKeepsTheClientErrorAndIsNoDirectoryFailure) {
  server_.Respond("PUT", "/p/password", support::Reply::Json(404, R"({"message":"no such user"})"));
  const platform::Result<PasswordUpdate> update =
      Update({.Username = "jdoe", .Password = "x", .UpdatedAt = ChangedAt()});
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error().Text(),
            "failed to request: failed to request: got 404 error: no such user");
  const auto* status = update.error().As<client::api::ClientError>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->StatusCode, 404);
  EXPECT_EQ(update.error().As<NotRecoveryError>(), nullptr);
}

TEST_F(UpdateStepTest, ATimeWithoutAJSONFormIsAnOrdinaryFailureAndSendsNothing) {
  const platform::Time far = platform::Time::FromCivil({.year = 10000, .month = 1, .day = 1});
  const platform::Result<PasswordUpdate> update =
      Update({.Username = "jdoe", .Password = "x", .UpdatedAt = far});
  ASSERT_FALSE(update.has_value());
  EXPECT_THAT(update.error().Text(), StartsWith("failed to request: "));
  EXPECT_THAT(update.error().Text(), HasSubstr("failed to marshal request body"));
  EXPECT_EQ(update.error().As<NotRecoveryError>(), nullptr);
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

// A lookup the directory could not answer is kept for a replay, which looks the account up
// again; the name it found (none) comes back beside the failure.
TEST_F(UpdateStepTest, ADirectoryFailureNamesTheAccountAndIsKeptForRecovery) {
  config::Agent settings = Settings();
  settings.ADPort = 1;  // nothing listens there
  const client::api::Client client =
      client::api::NewClient(client::api::GetAuthProvider(settings.Client), settings.Client);
  std::string dn = "before";
  const platform::Result<PasswordUpdate> update =
      requestPasswordUpdate(FakeTime(), client, directory_, settings,
                            {.Username = "jdoe", .Password = "x", .UpdatedAt = ChangedAt()}, &dn);
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error().Text(),
            "failed to get DN () from jdoe: failed to connect: cannot connect during 10 minutes");
  EXPECT_EQ(update.error().As<NotRecoveryError>(), nullptr);
  EXPECT_EQ(dn, "");
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

}  // namespace
}  // namespace korva::agent
