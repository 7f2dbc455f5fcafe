/*
 * Pins how named directory values are stored in three members: a UUID and two times. Set picks the
 * member by name without regard to case, accepting two names for each, and reads times with the
 * layout given in the options. Its failures do not reach the caller: an unreadable time or an
 * unknown name is logged as an error, while some unsuitable values are dropped silently, so the
 * tests look at both the members and the log.
 */
#include "server/core/entry/operational_attribute.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/captured_log.h"

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;
using platform::Time;

// The options with which the directory client reads its time stamps.
OperationalAttribute::Options GeneralizedTime() {
  // The layout is wrapped in a JSON document because option values can be of any kind, as a later
  // case with the number 5 shows.
  return {{"layout", json::Document(std::string(kGeneralizedTimeLayout))}};
}

TEST(OperationalAttributeTest, SetsTheUUIDFromEitherDirectorysName) {
  support::CapturedLog log;
  OperationalAttribute attributes;
  attributes.Set("objectGUID", "abc", {});
  EXPECT_EQ(attributes.EntryUUID, "abc");
  attributes.Set("ENTRYUUID", "def", {});
  EXPECT_EQ(attributes.EntryUUID, "def");
  attributes.Set("entryUUID", 5, {});
  EXPECT_EQ(attributes.EntryUUID, "def") << "a value that is not a text is ignored";
  // An empty text does overwrite the UUID, unlike an empty time, which leaves its member alone.
  attributes.Set("entryUUID", "", {});
  EXPECT_EQ(attributes.EntryUUID, "");
  EXPECT_TRUE(log.Lines().empty());
}

TEST(OperationalAttributeTest, ReadsTimeStampsWithTheLayoutOption) {
  support::CapturedLog log;
  OperationalAttribute attributes;
  attributes.Set("whenCreated", "20240102030405Z", GeneralizedTime());
  EXPECT_EQ(
      attributes.CreateTimestamp,
      Time::FromCivil({.year = 2024, .month = 1, .day = 2, .hour = 3, .minute = 4, .second = 5}));
  // The layout has no fraction, yet ".5" after the seconds is read as 500,000,000 nanoseconds.
  attributes.Set("createTimestamp", "20250607080910.5Z", GeneralizedTime());
  EXPECT_EQ(attributes.CreateTimestamp, Time::FromCivil({.year = 2025,
                                                         .month = 6,
                                                         .day = 7,
                                                         .hour = 8,
                                                         .minute = 9,
                                                         .second = 10,
                                                         .nanosecond = 500'000'000}))
      << "a time already there is replaced; a fraction may follow the seconds";

  // Without a layout, or with one that is not a text: RFC 3339, keeping the offset.
  attributes.Set("whenChanged", "2024-01-02T03:04:05+02:00", {});
  // 03:04:05 at +02:00 is 01:04:05 UTC, which is 1704157445; In(7200) carries the two hours of
  // offset in seconds.
  EXPECT_EQ(attributes.ModifyTimestamp, Time::FromUnix(1'704'157'445).In(7200));
  attributes.Set("modifyTimestamp", "2024-01-02T03:04:06Z", {{"layout", json::Document(5)}});
  EXPECT_EQ(attributes.ModifyTimestamp, Time::FromUnix(1'704'164'646));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(OperationalAttributeTest, AnUnreadableTimeIsLoggedAndKeepsTheMember) {
  support::CapturedLog log;
  OperationalAttribute attributes;
  // The compact form is not RFC 3339, so without the layout option it cannot be read and the time
  // stays unset.
  attributes.Set("whenCreated", "20240102030405Z", {});
  EXPECT_FALSE(attributes.CreateTimestamp.has_value());

  // A time set beforehand shows that a failed read keeps the old value rather than clearing it.
  const Time kept = Time::FromUnix(1);
  attributes.ModifyTimestamp = kept;
  // In turn: month 13, February 30, one digit too few, no closing Z, and text after the Z.
  for (const char* value : {"20241302030405Z", "20240230030405Z", "2024010203040Z",
                            "20240102030405", "20240102030405Zx"}) {
    attributes.Set("whenChanged", value, GeneralizedTime());
    EXPECT_EQ(attributes.ModifyTimestamp, kept) << value;
  }

  const auto lines = log.Lines();
  // One line from whenCreated and five from the loop, in the order of the calls, which the indexes
  // below rely on.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["level"], "ERROR");
  EXPECT_EQ(lines[0]["msg"], "failed to parse");
  EXPECT_EQ(lines[0]["name"], "whenCreated");
  EXPECT_EQ(lines[0]["value"], "20240102030405Z");
  // Just its presence is checked here; the exact wording is pinned below for the layout reader,
  // whose message quotes both the value and the layout.
  EXPECT_FALSE(lines[0]["err"].get<std::string>().empty());
  EXPECT_EQ(lines[1]["err"],
            R"(parsing time "20241302030405Z" as "20060102150405Z": month out of range)");
  EXPECT_EQ(lines[2]["err"],
            R"(parsing time "20240230030405Z" as "20060102150405Z": day out of range)");
}

TEST(OperationalAttributeTest, EmptyOrNonTextTimesChangeNothingSilently) {
  support::CapturedLog log;
  OperationalAttribute attributes;
  // An empty text, null and a number are all passed over before any parsing, so unlike a malformed
  // text they leave no log line.
  attributes.Set("modifyTimestamp", "", GeneralizedTime());
  attributes.Set("whenCreated", json::Document(), GeneralizedTime());
  attributes.Set("whenCreated", 20240102, GeneralizedTime());
  EXPECT_TRUE(attributes.IsZero());
  EXPECT_TRUE(log.Lines().empty());
}

TEST(OperationalAttributeTest, AnUnknownNameIsLogged) {
  support::CapturedLog log;
  OperationalAttribute attributes;
  attributes.Set("sn", "Smith", {});
  attributes.Set("description", json::Document::array({1, "x"}), {});
  EXPECT_TRUE(attributes.IsZero());
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["level"], "ERROR");
  EXPECT_EQ(lines[0]["msg"], "not support field name");
  EXPECT_EQ(lines[0]["name"], "sn");
  EXPECT_EQ(lines[0]["value"], "Smith");
  // A value that is not a text is logged as its compact JSON, while "Smith" above appears without
  // quotes.
  EXPECT_EQ(lines[1]["value"], R"([1,"x"])");
}

TEST(OperationalAttributeTest, JSONFormAndIsZero) {
  OperationalAttribute attributes;
  EXPECT_TRUE(attributes.IsZero());
  // Unset times are written as null rather than left out, so the three keys are there even for a
  // zero value.
  EXPECT_EQ(json::Marshal(attributes).value(),
            R"({"entryUUID":"","createTimestamp":null,"modifyTimestamp":null})");
  attributes.CreateTimestamp = Time::FromUnix(1'704'164'645);
  EXPECT_FALSE(attributes.IsZero());
  EXPECT_EQ(json::Marshal(attributes).value(),
            R"({"entryUUID":"","createTimestamp":"2024-01-02T03:04:05Z","modifyTimestamp":null})");
  OperationalAttribute read;
  ASSERT_FALSE(json::Unmarshal(json::Marshal(attributes).value(), read));
  EXPECT_EQ(read, attributes);
}

}  // namespace
}  // namespace korva::server::core::entry
