#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/lib/query/value.h"

namespace korva::server::lib::query {
namespace {

platform::Result<std::string> JsonOf(const Value& value) { return platform::json::Marshal(value); }

TEST(ValueTest, ReadsJsonNumbersAsFloatsAndMapsInByteOrder) {
  // A literal text is a text, never a truth value.
  EXPECT_TRUE(Value("x").Is<std::string>());
  const Value value =
      Value::FromJSON(
          platform::json::Parse(R"({"b":[1,-2,3.5,1e300],"a":null,"B":"x","a":true})").value())
          .value();
  EXPECT_EQ(value, Value(Map{{"B", "x"},
                             {"a", true},  // the later of two equal keys counts
                             {"b", List{1.0, -2.0, 3.5, 1e300}}}));
  EXPECT_EQ(JsonOf(value).value(), R"({"B":"x","a":true,"b":[1,-2,3.5,1e+300]})");
}

TEST(ValueTest, RefusesNestingBeyondTheLimit) {
  const auto nested = [](int depth) {
    return platform::json::Parse(std::string(depth, '[') + std::string(depth, ']')).value();
  };
  EXPECT_TRUE(Value::FromJSON(nested(kMaxDepth)).has_value());
  EXPECT_EQ(Value::FromJSON(nested(kMaxDepth + 1)).error().Text(),
            "json: nested deeper than 1000 levels");
  Value value;
  EXPECT_TRUE(platform::json::Read(nested(kMaxDepth + 1), value));
}

TEST(ValueTest, WritesEveryKindThatHasAJsonForm) {
  const platform::Time time = platform::ParseRFC3339("2024-01-02T03:04:05.5+01:00").value();
  const std::pair<Value, std::string_view> cases[] = {
      {Null{}, "null"},
      {false, "false"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {TextList{{"a", "b"}}, R"(["a","b"])"},
      {TextList{}, "[]"},
      {0.1F, "0.1"},
      {Int{-1}, "-1"},
      {Int32{-2}, "-2"},
      {Int64{-3}, "-3"},
      {Uint{1}, "1"},
      {Uint32{2}, "2"},
      {Uint64{std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
      {time, R"("2024-01-02T03:04:05.5+01:00")"},
      {OptionalTime{}, "null"},
      {OptionalTime{time}, R"("2024-01-02T03:04:05.5+01:00")"},
      {platform::bson::DateTime{1'500}, R"("1970-01-01T00:00:01.5Z")"},
      {platform::bson::ObjectID{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
       R"("000102030405060708090a0b")"},
  };
  for (const auto& [value, json] : cases) {
    EXPECT_EQ(JsonOf(value).value(), json) << KindName(value);
  }
}

TEST(ValueTest, KindsWithoutAJsonFormFailToBeWritten) {
  EXPECT_FALSE(JsonOf(std::nan("")).has_value());
  EXPECT_FALSE(JsonOf(List{std::numeric_limits<double>::infinity()}).has_value());
  EXPECT_EQ(JsonOf(Map{{"x", platform::bson::RawValue{.type = 0x05}}}).error().Text(),
            "json: unsupported value: bson binary");
  EXPECT_FALSE(JsonOf(platform::Time::FromCivil({.year = 10'000})).has_value());
}

}  // namespace
}  // namespace korva::server::lib::query
