#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/json/record.h"
#include "server/core/generic/duration.h"
#include "server/core/setting/system/string_array.h"
#include "server/lib/conv/field_errors.h"

namespace korva::server::lib::conv {
namespace {

namespace json = platform::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

struct Bases {
  std::string SearchBase;
  static constexpr auto JsonFields() {
    return std::tuple{json::Member("searchBase", &Bases::SearchBase)};
  }
};

// A directory section in small: members of plain types, of types with readers of their own,
// an embedded record, and a member the JSON form leaves out.
struct Directory {
  bool Enabled = false;
  std::int64_t Port = 0;
  core::setting::system::StringArray Hosts;
  core::generic::Duration PollingTime;
  Bases Base;
  std::string NotInJSON;
  static constexpr auto JsonFields() {
    return std::tuple{
        json::Member("enabled", &Directory::Enabled), json::Member("port", &Directory::Port),
        json::Member("hosts", &Directory::Hosts),
        json::Member("pollingTime", &Directory::PollingTime), json::Embed(&Directory::Base)};
  }
};

// The (field, message) of each joined record.
std::vector<std::pair<std::string, std::string>> Fields(const platform::Error& error) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const platform::Error& member : error.Joined()) {
    const auto* record = member.As<UnmarshalTypeWithFieldError>();
    EXPECT_NE(record, nullptr) << member.Text();
    if (record != nullptr) {
      EXPECT_EQ(member.Text(), record->Error());
      fields.emplace_back(record->Field, record->Message);
    }
  }
  return fields;
}

TEST(FieldErrorsTest, OneRecordPerFailingMemberInDeclarationOrder) {
  constexpr std::string_view kArray = "cannot unmarshal array into value of type object";
  const std::string syntax = json::Parse("{").error().Text();
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      cases = {
          {R"({"port":"389","enabled":1})",
           {{"enabled", R"(cannot unmarshal number into field "enabled" of type boolean)"},
            {"port", R"(cannot unmarshal string into field "port" of type integer)"}}},
          {R"({"PORT":1.5,"hosts":["a",2]})",
           {{"port", R"(cannot unmarshal number 1.5 into field "port" of type integer)"},
            {"hosts", "should be an array of string"}}},
          {R"({"port":9223372036854775808})",
           {{"port", R"(number 9223372036854775808 overflows field "port" of type integer)"}}},
          {R"({"pollingTime":90})", {{"pollingTime", "should be a string"}}},
          {R"({"pollingTime":"abc","enabled":true})",
           {{"pollingTime", "not a valid duration string"}}},
          {"[1]",
           {{"enabled", std::string(kArray)},
            {"port", std::string(kArray)},
            {"hosts", std::string(kArray)},
            {"pollingTime", std::string(kArray)}}},
          {"{",
           {{"enabled", syntax}, {"port", syntax}, {"hosts", syntax}, {"pollingTime", syntax}}},
          // Keys the record does not declare, and members of embedded records, are not reported.
          {R"({"searchBase":7,"notInJSON":5,"other":[]})", {}},
          {R"({"enabled":true,"port":636,"hosts":["h"],"pollingTime":"1m"})", {}},
          {"{}", {}},
          {"null", {}},
      };
  for (const auto& [input, expected] : cases) {
    const Directory target{.Port = 7};
    const platform::Error error = GetUnmarshalErrorsWithField(&target, input);
    EXPECT_THAT(Fields(error), ElementsAreArray(expected)) << input;
    EXPECT_EQ(static_cast<bool>(error), !expected.empty()) << input;
    EXPECT_EQ(target.Port, 7);
  }
}

TEST(FieldErrorsTest, TextsAndCausesOfTheRecords) {
  const Directory target;
  const platform::Error error =
      GetUnmarshalErrorsWithField(&target, R"({"port":"x","pollingTime":90})");
  EXPECT_EQ(error.Text(),
            "Unmarshal type error: field=port, message=cannot unmarshal string into field "
            "\"port\" of type integer\n"
            "Unmarshal type error: field=pollingTime, message=should be a string");

  // A type mismatch keeps only the decoder's words, in a new plain error; the failure of a
  // member's own reader is kept as it is. Neither is a wrapped cause of the record.
  const auto* mismatch = error.Joined()[0].As<UnmarshalTypeWithFieldError>();
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->Cause.Text(), mismatch->Message);
  EXPECT_FALSE(json::IsTypeMismatch(mismatch->Cause));
  EXPECT_FALSE(error.Joined()[0].Cause());
  const auto* refused = error.Joined()[1].As<UnmarshalTypeWithFieldError>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Cause.Text(), "should be a string");
  EXPECT_FALSE(error.Is(refused->Cause));

  const platform::Error check = NewFieldError("searchBase", "require search base");
  EXPECT_EQ(check.Text(), "Unmarshal type error: field=searchBase, message=require search base");
  EXPECT_EQ(check.As<UnmarshalTypeWithFieldError>()->Cause.Text(), "require search base");
}

TEST(FieldErrorsTest, AnEmptyTargetIsRefused) {
  const platform::Error error = GetUnmarshalErrorsWithField<Directory>(nullptr, R"({"port":1})");
  ASSERT_EQ(error.Joined().size(), 1U);
  EXPECT_EQ(error.Joined()[0].Text(), "given target value must be a non-nil pointer");
}

TEST(FieldErrorsTest, ReadingWithFieldErrorsKeepsWhatWasRead) {
  Directory directory;
  const std::optional<platform::Error> failed = ReadRecordWithFieldErrors(
      json::Parse(R"({"enabled":true,"port":"x","hosts":["h"]})").value(), directory);
  ASSERT_TRUE(failed.has_value());
  EXPECT_THAT(Fields(*failed), ElementsAre(Pair("port", testing::_)));
  EXPECT_TRUE(directory.Enabled);
  EXPECT_EQ(directory.Hosts.ToValue(), std::vector<std::string>{"h"});
  EXPECT_EQ(ReadRecordWithFieldErrors(json::Parse(R"({"port":1})").value(), directory),
            std::nullopt);
  EXPECT_EQ(directory.Port, 1);
}

TEST(FieldErrorsTest, AReadingThatFailsWithNoMemberFailingAloneStillEndsTheReading) {
  // A member of an embedded record is not read on its own, so no error names it; the reading
  // has still failed, and whatever would check the record must not run.
  Directory directory;
  const std::optional<platform::Error> failed =
      ReadRecordWithFieldErrors(json::Parse(R"({"searchBase":5})").value(), directory);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(*failed) << failed->Text();
}

TEST(FieldErrorsTest, FlattenOpensJoinsToAnyDepthAndKeepsWrappedErrors) {
  const platform::Error a = platform::Error::New("a");
  const platform::Error b = platform::Error::New("b");
  const platform::Error c = platform::Error::New("c");
  const platform::Error d = platform::Error::Wrap("d", platform::Error::New("cause"));
  const std::vector<platform::Error> errors = {
      platform::Error::Join({a, platform::Error::Join({b, c})}), {}, d};
  EXPECT_THAT(FlattenErrors(errors), ElementsAre(a, b, c, d));
  EXPECT_TRUE(FlattenErrors({}).empty());
}

}  // namespace
}  // namespace korva::server::lib::conv
