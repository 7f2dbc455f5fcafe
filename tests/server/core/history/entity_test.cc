/*
 * Covers the history record from creation to its JSON form. Make fills in the ID and the time
 * itself and takes the rest from its arguments; the JSON checks then build records by hand with a
 * fixed ID and time so that whole texts can be compared. The optional detail runs through both,
 * because an absent detail and an empty one are different states and must stay apart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include "platform/json/record.h"
#include "server/core/history/entity.h"
#include "server/core/history/store.h"

namespace korva::server::core::history {
namespace {

namespace json = platform::json;
using ::testing::MatchesRegex;

static_assert(std::is_abstract_v<Store>, "the server provides the store");

TEST(HistoryEntityTest, MakeStampsAFreshUuidAndTheTimeInUtc) {
  // Taken before Make runs, so the stamped time may equal it but must not be earlier.
  const platform::Time before = platform::Time::Now();
  const Entity first =
      Make(std::string(kIDFederation), std::string(kFailed), std::string(kTollvaneFailed),
           "failed to update password", Detail{{"dn", "cn=a"}})
          .value();
  EXPECT_EQ(first.Type, "IDFederation");
  EXPECT_EQ(first.Result, "Failed");
  EXPECT_EQ(first.FailedType, "TollvaneFailed");
  EXPECT_EQ(first.Message, "failed to update password");
  EXPECT_EQ(first.Detail, (Detail{{"dn", "cn=a"}}));
  EXPECT_EQ(first.RegisteredAt.OffsetSeconds(), 0);
  EXPECT_FALSE(first.RegisteredAt.Before(before));
  // The fixed 4 is the UUID version and [89ab] the variant, so this accepts random version 4 UUIDs
  // in lower case only.
  EXPECT_THAT(first.ID,
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

  std::set<std::string> ids = {first.ID};
  for (int i = 0; i < 100; ++i) {
    const Entity next = Make("Auth", "Failed", "APIFailed", "", std::nullopt).value();
    EXPECT_FALSE(next.Detail.has_value());
    // insert reports false in second for an ID already in the set, so a repeat among the 101 IDs
    // fails here.
    EXPECT_TRUE(ids.insert(next.ID).second) << next.ID;
  }
}

TEST(HistoryEntityTest, JsonForm) {
  Entity entity{.ID = "00000000-0000-4000-8000-000000000000",
                .Type = "IDFederation",
                .Result = "Failed",
                .FailedType = "TollvaneFailed",
                .Message = "a & b",
                .RegisteredAt = platform::Time::FromUnix(1'766'361'600, 500'000'000).UTC()};
  EXPECT_EQ(json::Marshal(entity).value(),
            R"({"id":"00000000-0000-4000-8000-000000000000","type":"IDFederation",)"
            R"("result":"Failed","failedType":"TollvaneFailed","message":"a \u0026 b",)"
            R"("registeredAt":"2025-12-22T00:00:00.5Z","detail":null})");
  // Detail keys are written in byte order, not in the order given, so upper-case "Alpha" comes
  // before "ids" and "zeta".
  entity.Detail = Detail{{"zeta", 1}, {"ids", {{"dn", "cn=a"}}}, {"Alpha", nullptr}};
  EXPECT_THAT(json::Marshal(entity).value(),
              ::testing::EndsWith(R"("detail":{"Alpha":null,"ids":{"dn":"cn=a"},"zeta":1}})"));
  // An empty detail is written as {}, while the absent one above gave null.
  entity.Detail = Detail{};
  EXPECT_THAT(json::Marshal(entity).value(), ::testing::EndsWith(R"("detail":{}})"));

  Entity read;
  // The input has no "result" or "message", and the read still succeeds.
  ASSERT_FALSE(json::Unmarshal(
      R"({"id":"x","type":"Auth","failedType":"APIFailed","registeredAt":"2025-12-22T00:00:00Z",)"
      R"("detail":{"b":[1,2],"a":"x"}})",
      read));
  EXPECT_EQ(read.Type, "Auth");
  EXPECT_EQ(read.FailedType, "APIFailed");
  ASSERT_TRUE(read.Detail.has_value());
  EXPECT_EQ(read.Detail->at("b"), json::Document({1, 2}));
  // Reuses the record that already holds a detail, which shows that null clears it rather than
  // being skipped.
  ASSERT_FALSE(json::Unmarshal(R"({"detail":null})", read));
  EXPECT_FALSE(read.Detail.has_value());
  EXPECT_TRUE(json::Unmarshal(R"({"detail":[1]})", read));
}

}  // namespace
}  // namespace korva::server::core::history
