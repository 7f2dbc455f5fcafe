/*
 * Pins the JSON that MakeDetail builds from the attributes of a log line. The tests pass
 * attributes through DetailJSON and compare the whole text, so key order and number format count
 * too. They cover the kinds of value, the values JSON has no form for, and the gathering of
 * identifiers under "ids".
 */
#include "client/log/detail.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/json/record.h"
#include "server/config/secret.h"

namespace korva::client::log {
namespace {

namespace json = platform::json;
namespace plog = platform::log;

// Keys come out sorted by name, whatever the order of the attributes, which is why the expected
// texts are alphabetical.
std::string DetailJSON(const std::vector<plog::Attr>& attrs) {
  return json::Marshal(MakeDetail(attrs)).value();
}

TEST(MakeDetailTest, WritesEachKindOfValueInItsJSONForm) {
  // The offset is in seconds: 2 * 3600 gives +02:00, and hour 7 stays the local hour.
  const platform::Time at =
      platform::Time::FromCivil({.year = 2024, .month = 5, .day = 6, .hour = 7}, 2 * 3600);
  EXPECT_EQ(DetailJSON({}), "{}");
  // A span is written as whole nanoseconds, so two seconds become 2000000000.
  EXPECT_EQ(DetailJSON({
                plog::String("username", "alice"),
                plog::Int("port", 389),
                plog::Any("count", std::uint64_t{7}),
                plog::Bool("retry", true),
                plog::Span("wait", platform::kSecond * 2),
                plog::Instant("at", at),
                plog::Err(platform::Error::Wrap("failed to bind", platform::Error::New("refused"))),
                plog::Any("ratio", 0.5),
                plog::Any("password", server::config::Secret("hunter2")),
                plog::Group("conn", plog::String("host", "dc1"), plog::Int("port", 636)),
            }),
            R"({"at":"2024-05-06T07:00:00+02:00","conn":{"host":"dc1","port":636},"count":7,)"
            R"("err":"failed to bind: refused","password":"***","port":389,"ratio":0.5,)"
            R"("retry":true,"username":"alice","wait":2000000000})");
}

// NaN and infinity are no JSON numbers, and year 12000 does not fit a four-digit year. The
// expected text comes from Value::Text(), so the test does not fix its wording.
TEST(MakeDetailTest, PostsWhatJSONCannotCarryAsItsText) {
  const platform::Time far = platform::Time::FromCivil({.year = 12000});
  EXPECT_EQ(DetailJSON({plog::Any("nan", std::numeric_limits<double>::quiet_NaN()),
                        plog::Any("big", std::numeric_limits<double>::infinity()),
                        plog::Instant("far", far)}),
            R"({"big":")" + plog::Value::Float64(std::numeric_limits<double>::infinity()).Text() +
                R"(","far":")" + plog::Value::Instant(far).Text() + R"(","nan":")" +
                plog::Value::Float64(std::numeric_limits<double>::quiet_NaN()).Text() + R"("})");
}

// One filled identifier is enough for "ids" to appear with all six keys, the others empty, and
// "dn" then leaves the top level.
TEST(MakeDetailTest, GathersTheEntryIdentifiersIntoIds) {
  EXPECT_EQ(DetailJSON({plog::String("username", "bob"), plog::String("dn", "cn=bob,dc=example"),
                        plog::Err(platform::Error::New("boom"))}),
            R"({"err":"boom","ids":{"dn":"cn=bob,dc=example","entryUUID":"","id":"",)"
            R"("primaryID":"","type":"","uniqueID":""},"username":"bob"})");
  // A later attribute replaces an earlier one; "ids" replaces an attribute of that name.
  EXPECT_EQ(DetailJSON({plog::String("type", "user"), plog::String("type", "group"),
                        plog::String("ids", "mine"), plog::String("uniqueID", "u-1"),
                        plog::String("note", "a"), plog::String("note", "b")}),
            R"({"ids":{"dn":"","entryUUID":"","id":"","primaryID":"","type":"group",)"
            R"("uniqueID":"u-1"},"note":"b"})");
}

// Only a non-empty string counts as an identifier. An empty one vanishes, while a number or an
// error under such a name stays an ordinary attribute.
TEST(MakeDetailTest, EmptyOrUntypedIdentifiersLeaveNoIds) {
  EXPECT_EQ(DetailJSON({plog::String("dn", "")}), "{}");
  EXPECT_EQ(DetailJSON({plog::Int("type", 3)}), R"({"type":3})");
  EXPECT_EQ(DetailJSON({plog::Any("dn", platform::Error::New("no name"))}), R"({"dn":"no name"})");
}

}  // namespace
}  // namespace korva::client::log
