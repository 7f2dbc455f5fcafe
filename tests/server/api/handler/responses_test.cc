/*
 * Decodes literal JSON texts into the response structs and encodes filled structs back, comparing
 * the result with exact strings. json::Unmarshal returns an error that tests false on success, so
 * ASSERT_FALSE means the text was decoded. The encoded strings fix the member names, their order
 * and whether empty members stay.
 */
#include "server/api/handler/responses.h"

#include <gtest/gtest.h>

#include "platform/time.h"
#include "server/api/handler/alias_request.h"

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

TEST(ResponsesTest, AreReadMemberByMember) {
  EntryUpdateResponse update;
  ASSERT_FALSE(json::Unmarshal(R"({"notificationID":"n-1","extra":{"x":[1]}})", update));
  EXPECT_EQ(update.NotificationID, "n-1");
  // notificationID is optional: a text without it decodes and leaves the field empty, while an
  // empty text is an error.
  EntryUpdateResponse missing;
  ASSERT_FALSE(json::Unmarshal(R"({"message":"queued"})", missing));
  EXPECT_EQ(missing.NotificationID, "");
  EXPECT_TRUE(json::Unmarshal("", missing)) << "an empty answer does not decode";

  PongResponse pong;
  ASSERT_FALSE(json::Unmarshal(R"({"message":"pong","remoteAddr":"10.0.0.1:5","realIP":"10.0.0.1",)"
                               R"("updatedAt":"2024-01-02T03:04:05.5+09:00"})",
                               pong));
  EXPECT_EQ(pong.RealIP, "10.0.0.1");
  EXPECT_EQ(pong.UpdatedAt, platform::ParseRFC3339("2024-01-02T03:04:05.5+09:00").value());

  // Versions that are not set stay in the answer as empty strings.
  EXPECT_EQ(json::Marshal(VersionResponse{.KorvaVersion = "1.2", .MongoDBVersion = "7"}).value(),
            R"({"korvaVersion":"1.2","serverVersion":"","idFederationClientVersion":"",)"
            R"("mongoDBVersion":"7","rabbitMQVersion":""})");
  EXPECT_EQ(json::Marshal(LDAPEntryCSVResponse{.CSVID = "c"}).value(), R"({"csvID":"c"})");
}

TEST(ResponsesTest, ScheduleParametersAreLeftOutWhenEmpty) {
  ScheduleResponse schedule;
  ASSERT_FALSE(json::Unmarshal(R"({"scheduleID":"s","type":"csv","interval":"1h",)"
                               R"("existSchedulerJob":true,"nextRunTime":"2024-01-02T03:04:05Z"})",
                               schedule));
  EXPECT_TRUE(schedule.Params.empty());
  EXPECT_TRUE(schedule.ExistSchedulerJob);
  // An absent startTime leaves the zero time, which is encoded below as year 1, while empty params
  // drop out.
  EXPECT_TRUE(schedule.StartTime.IsZero());
  EXPECT_EQ(json::Marshal(schedule).value(),
            R"({"scheduleID":"s","type":"csv","interval":"1h","startTime":"0001-01-01T00:00:00Z",)"
            R"("taskName":"","description":"","existSchedulerJob":true,)"
            R"("nextRunTime":"2024-01-02T03:04:05Z"})");
  // The keys go in as b, a and come out sorted as a, b.
  schedule.Params = {{"b", 2}, {"a", "x"}};
  EXPECT_NE(json::Marshal(schedule).value().find(R"("params":{"a":"x","b":2},)"),
            std::string::npos);
}

TEST(ResponsesTest, AliasAnswersCheckTheirEntryKinds) {
  AliasResponse found;
  ASSERT_FALSE(
      json::Unmarshal(R"([{"type":"user","dn":"cn=a","id":"ignored"},{"type":"ou"}])", found));
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].DN, "cn=a");
  EXPECT_EQ(found[0].ID, "");
  EXPECT_EQ(found[1].Type, core::entry::Type::OU());
  // Kind names are matched with their case, so "User" fails although "user" is accepted.
  EXPECT_EQ(json::Unmarshal(R"([{"type":"User"}])", found).Text(),
            R"(type should be "user" or "group" or "ou": User)");
}

}  // namespace
}  // namespace korva::server::api::handler
