#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/core/task/entity.h"
#include "server/core/task/resource.h"

namespace korva::server::core::task {
namespace {

namespace json = platform::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kKindList =
    "[testEvaluate membershipRuleSync csvBatch lifecycleStatusCheck lifecycleEntryDelete "
    "deletePasswords sweepFiles passwordRetentionSweep passwordRetentionSeed]";

TEST(TaskResourceTest, ReadsEveryKindAndRefusesAnyOther) {
  for (std::string_view kind : kKinds) {
    Resource resource;
    ASSERT_FALSE(json::Unmarshal(fmt::format(R"({{"target":"t","kind":"{}"}})", kind), resource))
        << kind;
    EXPECT_EQ(resource.Kind, kind);
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"target":"users","kind":"csvbatch"})", R"("csvbatch")"},
      {R"({"target":"users"})", R"("")"},
      {"null", R"("")"},
      {R"({"kind":"a\"b\\c\n\u0001\u00e9\u200b"})", R"("a\"b\\c\n\x01é\u200b")"},
  };
  for (const auto& [input, quoted] : refused) {
    Resource resource;
    EXPECT_EQ(json::Unmarshal(input, resource).Text(),
              fmt::format("kind should be one of {}: {}", kKindList, quoted))
        << input;
  }
  // The members read before the kind was tested stay.
  Resource kept;
  ASSERT_TRUE(json::Unmarshal(R"({"target":"users","kind":"csvbatch","payload":{"a":1}})", kept));
  EXPECT_EQ(kept.Target, "users");
  EXPECT_EQ(kept.Kind, "csvbatch");
  EXPECT_EQ(kept.Payload.at("a"), 1);
}

TEST(TaskResourceTest, MembersOfTheWrongTypeAreWrapped) {
  for (const char* input : {R"({"target":1,"kind":"csvBatch"})",
                            R"({"kind":"csvBatch","payload":[]})", R"("csvBatch")", "[]"}) {
    Resource resource;
    EXPECT_THAT(json::Unmarshal(input, resource).Text(),
                StartsWith("failed to unmarshal task resource: json: cannot unmarshal"))
        << input;
  }
}

TEST(TaskResourceTest, JsonFormAndPayload) {
  const Resource resource{.Target = "a<b",
                          .Kind = "csvBatch",
                          .Payload = {{"zeta", "z"}, {"count", 3}, {"nested", {{"x", true}}}}};
  EXPECT_EQ(json::Marshal(resource).value(),
            R"({"target":"a\u003cb","kind":"csvBatch",)"
            R"("payload":{"count":3,"nested":{"x":true},"zeta":"z"}})");
  EXPECT_EQ(json::Marshal(Resource{}).value(), R"({"target":"","kind":"","payload":{}})");

  struct CsvBatch {
    std::int64_t Count = 0;
    std::string Zeta;
    std::string Other = "untouched";
    static constexpr auto JsonFields() {
      return std::tuple{json::Member("count", &CsvBatch::Count),
                        json::Member("zeta", &CsvBatch::Zeta),
                        json::Member("other", &CsvBatch::Other)};
    }
  };
  CsvBatch batch;
  ASSERT_FALSE(resource.DecodePayload(batch));
  EXPECT_EQ(batch.Count, 3);
  EXPECT_EQ(batch.Zeta, "z");
  EXPECT_EQ(batch.Other, "untouched");

  struct Wrong {
    std::string Count;
    static constexpr auto JsonFields() { return std::tuple{json::Member("count", &Wrong::Count)}; }
  };
  Wrong wrong;
  EXPECT_THAT(resource.DecodePayload(wrong).Text(),
              StartsWith("failed to decode the task payload: json: cannot unmarshal number"));

  Resource unwritable{.Kind = "csvBatch", .Payload = {{"nan", std::nan("")}}};
  EXPECT_THAT(unwritable.DecodePayload(batch).Text(),
              StartsWith("failed to marshal the task payload: "));
}

TEST(TaskEntityTest, CompletedAtFollowsTheEndStates) {
  Entity entity{.ID = "1", .Status = "Running"};
  for (const char* end : {"Failed", "Succeeded", "Canceled"}) {
    entity.SetStatus(end);
    EXPECT_EQ(entity.Status, end);
    ASSERT_TRUE(entity.CompletedAt.has_value()) << end;
    EXPECT_EQ(entity.CompletedAt->OffsetSeconds(), 0);
    EXPECT_FALSE(entity.CompletedAt->IsZero());
    entity.SetStatus("Running");
    EXPECT_FALSE(entity.CompletedAt.has_value()) << end;
  }
  for (const char* other : {"Cancelled", "failed", "", "Succeeded "}) {
    entity.SetStatus("Succeeded");
    entity.SetStatus(other);
    EXPECT_FALSE(entity.CompletedAt.has_value()) << other;
  }
}

TEST(TaskEntityTest, JsonForm) {
  Entity entity{.ID = "t1",
                .Lane = "default",
                .Resource = {.Target = "users", .Kind = "sweepFiles"},
                .Status = "Running",
                .RegisteredAt = platform::Time::FromUnix(1'766'361'600).UTC()};
  EXPECT_EQ(json::Marshal(entity).value(),
            R"({"id":"t1","lane":"default","resource":{"target":"users","kind":"sweepFiles",)"
            R"("payload":{}},"status":"Running","registeredAt":"2025-12-22T00:00:00Z"})");
  entity.CompletedAt = platform::Time::FromUnix(1'766'361'601).UTC();
  EXPECT_THAT(json::Marshal(entity).value(),
              HasSubstr(R"(,"completedAt":"2025-12-22T00:00:01Z"})"));

  Entity read;
  ASSERT_FALSE(json::Unmarshal(
      R"({"id":"t2","resource":{"kind":"csvBatch","payload":null},"status":"Succeeded",)"
      R"("registeredAt":"2025-12-22T01:00:00+01:00","completedAt":"2025-12-22T02:00:00+01:00"})",
      read));
  EXPECT_EQ(read.Resource.Kind, "csvBatch");
  ASSERT_TRUE(read.CompletedAt.has_value());
  EXPECT_TRUE(read.CompletedAt->Equal(platform::Time::FromUnix(1'766'365'200)));

  Entity refused;
  EXPECT_THAT(json::Unmarshal(R"({"id":"t3","resource":{"kind":"unknown"}})", refused).Text(),
              StartsWith("kind should be one of"));
  EXPECT_EQ(refused.ID, "t3");
}

}  // namespace
}  // namespace korva::server::core::task
