#include <gtest/gtest.h>

#include <string>

#include "platform/json/record.h"
#include "server/core/sort/option.h"

namespace korva::server::core::sort {
namespace {

namespace json = platform::json;

TEST(SortOptionTest, DirectionNamesAndJsonForm) {
  EXPECT_EQ(kAscending.String(), "Ascending");
  EXPECT_EQ(kDescending.String(), "Descending");
  EXPECT_EQ(Direction(0).String(), "Unknown");
  EXPECT_EQ(Direction(2).String(), "Unknown");

  EXPECT_EQ(json::Marshal(Option{.Key = "dn", .Direction = kAscending}).value(),
            R"({"key":"dn","direction":"asc"})");
  EXPECT_EQ(json::Marshal(Option{.Key = "", .Direction = kDescending}).value(),
            R"({"key":"","direction":"desc"})");
  for (const std::int64_t value : {0, 2, -2}) {
    const auto written = json::Marshal(Option{.Key = "dn", .Direction = Direction(value)});
    ASSERT_FALSE(written.has_value()) << value;
    EXPECT_EQ(written.error().Text(), "unknown direction");
  }
}

TEST(SortOptionTest, OptionWithoutDirectionReadsButCannotBeWrittenAgain) {
  Option option;
  ASSERT_FALSE(json::Unmarshal(R"({"key": "dn"})", option));
  EXPECT_EQ(option.Key, "dn");
  EXPECT_EQ(option.Direction.Value(), 0);
  EXPECT_EQ(json::Marshal(option).error().Text(), "unknown direction");

  ASSERT_FALSE(json::Unmarshal(R"({"KEY": "cn", "Direction": "desc"})", option));
  EXPECT_EQ(option.Key, "cn");
  EXPECT_EQ(option.Direction, kDescending);
}

TEST(SortOptionTest, DirectionRefusesAnythingButAscOrDesc) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "failed to unmarshal direction: 1"},
      {"-1", "failed to unmarshal direction: -1"},
      {"1.5", "failed to unmarshal direction: 1.5"},
      {"true", "failed to unmarshal direction: true"},
      {R"(["asc"])", R"(failed to unmarshal direction: ["asc"])"},
      {R"({"a":"<"})", R"(failed to unmarshal direction: {"a":"<"})"},
      {R"("ASC")", "direction should be 'asc' or 'desc': ASC"},
      {R"("")", "direction should be 'asc' or 'desc': "},
      {R"(" asc")", "direction should be 'asc' or 'desc':  asc"},
      {"null", "direction should be 'asc' or 'desc': "},
  };
  for (const auto& [input, message] : cases) {
    Option option{.Key = "kept", .Direction = kDescending};
    const platform::Error error =
        json::Unmarshal(R"({"key":"dn","direction":)" + input + "}", option);
    EXPECT_EQ(error.Text(), message) << input;
    EXPECT_EQ(option.Direction, kDescending) << input;
    EXPECT_EQ(option.Key, "dn") << input;
  }
}

}  // namespace
}  // namespace korva::server::core::sort
