/*
 * Checks the request records in both directions: the JSON or form fields they write, and what they
 * hold after a read. Expected output is mostly compared as exact text, which fixes key order,
 * escaping and error wording as well as values. Several refusal cases start from a record that
 * already holds something, so that a partial change would show. Rules such as limits and accepted
 * formats are applied on reading, while writing sends what the record holds. The tests share only
 * constants and the two time helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/api/handler/alias_request.h"
#include "server/api/handler/csv_request.h"
#include "server/api/handler/entry_request.h"
#include "server/api/handler/exclusion_request.h"
#include "server/api/handler/history_request.h"
#include "server/api/handler/list_request.h"
#include "server/api/handler/member_request.h"
#include "server/api/handler/password_request.h"

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;
using core::entry::IDs;
using platform::Time;

constexpr std::string_view kRequired = R"(required "dn", "entryUUID", "primaryID" or "uniqueID")";

// For valid literals only, since a parse error is not handled here.
Time At(std::string_view text) { return platform::ParseRFC3339(text).value(); }

// Whether `time` is the present time in UTC, as a reader takes it between `before` and now.
::testing::AssertionResult IsPresentUTC(const Time& time, const Time& before) {
  // Both ends are inclusive: a time equal to `before` or to the present passes, so a coarse clock
  // does no harm. The caller must take `before` ahead of the read.
  if (time.OffsetSeconds() != 0 || time.Before(before) || time.After(Time::Now())) {
    return ::testing::AssertionFailure() << time.ToRFC3339Millis() << " is not the present in UTC";
  }
  return ::testing::AssertionSuccess();
}

TEST(PasswordRequestTest, WritesTheIdentifyingPartFirstInPlace) {
  const PasswordRequest request{
      .IDs = MakeIDsParameter(IDs{.DN = "CN=Smith\\, John, OU=Sales"}).value(),
      .Password = "p<&>w\"",
      .UpdatedAt = At("2024-05-06T07:08:09.120+02:00")};
  // The escaped comma belongs to the value Smith\, John and stays, while the blank after the
  // separating comma goes. The writer escapes <, > and &, drops the trailing zero of .120 and
  // keeps the +02:00 offset.
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"dn":"cn=Smith\\, John,ou=Sales","entryUUID":"","primaryID":"","uniqueID":"",)"
            R"("password":"p\u003c\u0026\u003ew\"","updatedAt":"2024-05-06T07:08:09.12+02:00"})");

  PasswordRequest far_future = request;
  // RFC 3339 has room for four year digits, so the year 10000 has no written form.
  far_future.UpdatedAt = Time::FromCivil({.year = 10'000, .month = 1, .day = 1});
  EXPECT_FALSE(json::Marshal(far_future).has_value()) << "the writer returns the error";
}

TEST(PasswordRequestTest, AMissingOrZeroTimeOfChangeBecomesThePresentInUTC) {
  // The cases are an absent key, null, the zero time in UTC and the same instant in another zone:
  // 09:00 at +09:00 is midnight UTC.
  for (const std::string_view time :
       {R"()", R"(,"updatedAt":null)", R"(,"updatedAt":"0001-01-01T00:00:00Z")",
        R"(,"updatedAt":"0001-01-01T09:00:00+09:00")"}) {
    const Time before = Time::Now();
    PasswordRequest request;
    // Doubled braces are literal to fmt and the single pair takes the member, which brings its own
    // leading comma so that the empty case is still valid JSON.
    ASSERT_FALSE(json::Unmarshal(fmt::format(R"({{"dn":"cn=a","password":"x"{}}})", time), request))
        << time;
    EXPECT_TRUE(IsPresentUTC(request.UpdatedAt, before)) << time;
    EXPECT_EQ(request.Password, "x");
  }

  PasswordRequest zoned;
  // The Unix epoch is an ordinary time here and is kept; only the zero time of year 1 counts as
  // missing. A missing password is accepted and gives the empty text.
  ASSERT_FALSE(json::Unmarshal(
      R"({"primaryID":"p","updatedAt":"1970-01-01T09:00:00+09:00","extra":{"a":1}})", zoned));
  EXPECT_EQ(zoned.UpdatedAt, At("1970-01-01T09:00:00+09:00")) << "time and zone as read";
  EXPECT_EQ(zoned.Password, "");
}

TEST(PasswordRequestTest, RefusalsNameTheirStepAndLeaveTheRequestAsItWas) {
  struct Case {
    std::string_view body;
    std::string expected;
  };
  // The identifying part is read first, so its errors carry the "ids" step and those of the
  // remaining members the "alias" step. Only the start of each message is compared, which leaves
  // the time parser's own wording open in the last case.
  const Case cases[] = {
      {R"({"dn":"   ","password":"x"})",
       fmt::format("failed to unmarshal ids: failed to validate: {}", kRequired)},
      {"null", fmt::format("failed to unmarshal ids: failed to validate: {}", kRequired)},
      {R"({"dn":5})",
       "failed to unmarshal ids: failed to unmarshal ids request: dn should be a "
       "string"},
      {R"({"dn":"cn=a","password":5})",
       R"(failed to unmarshal alias: json: cannot unmarshal number into field "password" of type )"
       R"(string)"},
      {R"({"dn":"cn=a","updatedAt":"yesterday"})", "failed to unmarshal alias: "},
  };
  for (const Case& c : cases) {
    PasswordRequest request{.Password = "old", .UpdatedAt = At("2020-01-01T00:00:00Z")};
    const PasswordRequest before = request;
    const platform::Error error = json::Unmarshal(c.body, request);
    ASSERT_TRUE(error) << c.body;
    EXPECT_TRUE(error.Text().starts_with(c.expected)) << error.Text();
    EXPECT_EQ(request, before) << c.body;
  }
}

TEST(ExclusionRequestTest, TheMarkIsTrueFalseOrNone) {
  struct Case {
    std::string_view member;
    std::optional<bool> held;
    std::string_view written;
  };
  // An absent key and null both give no mark and are both written as null, so the two cannot be
  // told apart afterwards. False stays distinct from none.
  const Case cases[] = {{"", std::nullopt, "null"},
                        {R"(,"exclusion":null)", std::nullopt, "null"},
                        {R"(,"exclusion":false)", false, "false"},
                        {R"(,"EXCLUSION":true)", true, "true"}};
  for (const Case& c : cases) {
    // Starting from true shows that a body without the key clears the old mark instead of keeping
    // it.
    ExclusionRequest request{.Exclusion = true};
    ASSERT_FALSE(json::Unmarshal(fmt::format(R"({{"entryUUID":"e"{}}})", c.member), request));
    EXPECT_EQ(request.Exclusion, c.held) << c.member;
    EXPECT_EQ(json::Marshal(request).value(),
              fmt::format(R"({{"dn":"","entryUUID":"e","primaryID":"","uniqueID":"",)"
                          R"("exclusion":{}}})",
                          c.written));
  }

  ExclusionRequest request{.Exclusion = false};
  EXPECT_EQ(json::Unmarshal(R"({"dn":"cn=a","exclusion":"yes"})", request).Text(),
            R"(failed to unmarshal alias: json: cannot unmarshal string into field "exclusion" )"
            R"(of type boolean)");
  // A good mark does not make up for missing identifiers.
  EXPECT_EQ(json::Unmarshal(R"({"exclusion":true})", request).Text(),
            fmt::format("failed to unmarshal ids: failed to validate: {}", kRequired));
  // The same record went through both refusals and must still hold its first value.
  EXPECT_EQ(request, ExclusionRequest{.Exclusion = false});
}

TEST(EntryRequestTest, WritesEveryMemberInOrder) {
  EntryRequest request{.DN = MakeDNParameter("CN=A, DC=x").value(),
                       .UpdatedAt = At("2024-01-02T03:04:05Z"),
                       .Merge = true};
  // A record built by hand has no attribute map and writes null, whereas one that has been read
  // writes {}. The operational attributes are written as an object even when nothing in them is
  // set.
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"dn":"cn=A,dc=x","attributes":null,)"
            R"("operationalAttributes":{"entryUUID":"","createTimestamp":null,)"
            R"("modifyTimestamp":null},"updatedAt":"2024-01-02T03:04:05Z","force":false,)"
            R"("merge":true,"exclusion":false})");
}

TEST(EntryRequestTest, ReadsNormalisedLowerCasedAndStamped) {
  const Time before = Time::Now();
  EntryRequest request;
  // Attribute names are lower-cased, so "Mail" is stored as "mail", but their values are left
  // alone. The body gives no time, so the present is filled in.
  ASSERT_FALSE(json::Unmarshal(
      R"({"DN":"UID=js , OU=People","attributes":{"CN":["John"],"Mail":["j@x","k@x"]},)"
      R"("operationalAttributes":{"entryUUID":"e1"},"force":true})",
      request));
  EXPECT_EQ(request.DN.String(), "uid=js,ou=People");
  EXPECT_EQ(request.Attributes.Entries(),
            (core::entry::Attribute::Map{{"cn", {"John"}}, {"mail", {"j@x", "k@x"}}}));
  EXPECT_EQ(request.OperationalAttributes.EntryUUID, "e1");
  EXPECT_TRUE(request.Force);
  EXPECT_TRUE(IsPresentUTC(request.UpdatedAt, before));

  // Unlike the requests with an identifying part, an entry is accepted without a dn, even when the
  // whole body is null. Code that uses Attributes after a read can rely on the map being there.
  for (const std::string_view body : {R"({"dn":"cn=a"})", R"({"attributes":null})", "null"}) {
    EntryRequest bare;
    ASSERT_FALSE(json::Unmarshal(body, bare)) << body;
    EXPECT_TRUE(bare.Attributes.HasMap()) << body;
    EXPECT_TRUE(bare.Attributes.Entries().empty()) << body;
    EXPECT_TRUE(json::Marshal(bare).value().find(R"("attributes":{})") != std::string::npos);
  }

  EntryRequest kept;
  // A time given in the body is kept, not replaced by the present.
  ASSERT_FALSE(json::Unmarshal(R"({"updatedAt":"2001-02-03T04:05:06-07:00"})", kept));
  EXPECT_EQ(kept.UpdatedAt, At("2001-02-03T04:05:06-07:00"));
}

TEST(EntryRequestTest, RefusesUndeclaredKeysAtTheTopAndInTheOperationalAttributes) {
  // The last body shows that an unknown key is refused even when its value is null, and that the
  // nested check still applies when the outer key is matched in another case. Password and alias
  // requests skip unknown keys instead.
  const std::string_view bodies[] = {
      R"({"dn":"cn=a","extra":1})",
      R"({"dn":"cn=a","operationalAttributes":{"entryUUID":"e","objectGUID":"g"}})",
      R"({"OPERATIONALATTRIBUTES":{"whenCreated":null}})",
  };
  for (const std::string_view body : bodies) {
    EntryRequest request{.Force = true};
    const platform::Error error = json::Unmarshal(body, request);
    ASSERT_TRUE(error) << body;
    EXPECT_TRUE(error.Text().starts_with("failed to unmarshal entry request: json: unknown field"))
        << error.Text();
    EXPECT_EQ(request, EntryRequest{.Force = true});
  }
  EntryRequest request;
  EXPECT_EQ(json::Unmarshal(R"({"dn":"cn=<a>"})", request).Text(),
            "failed to unmarshal entry request: got unescaped character: '<'");
  // The prefix is exactly 35 characters long; the rest of the message comes from reading the time
  // and is not compared. Changing the prefix means changing this number.
  EXPECT_EQ(json::Unmarshal(R"({"operationalAttributes":{"createTimestamp":"x"}})", request)
                .Text()
                .substr(0, 35),
            "failed to unmarshal entry request: ");
}

TEST(MemberRequestTest, EachSideIsAnIdentifyingPart) {
  const MemberRequest request{.Group = MakeIDsParameter(IDs{.DN = "CN=G"}).value(),
                              .Member = MakeIDsParameter(IDs{.PrimaryID = "m"}).value()};
  const std::string written = json::Marshal(request).value();
  EXPECT_EQ(written, R"({"group":{"dn":"cn=G","entryUUID":"","primaryID":"","uniqueID":""},)"
                     R"("member":{"dn":"","entryUUID":"","primaryID":"m","uniqueID":""}})");
  // Reading the written text and writing it again must give the same bytes, which shows that a
  // normalised dn passes through the reader unchanged.
  MemberRequest read;
  ASSERT_FALSE(json::Unmarshal(written, read));
  EXPECT_EQ(json::Marshal(read).value(), written);

  MemberRequest refused;
  // The group is good, so the error comes from the member, whose blank dn counts as none. The text
  // does not tell which side failed.
  EXPECT_EQ(json::Unmarshal(R"({"group":{"dn":"cn=g"},"member":{"dn":" "}})", refused).Text(),
            fmt::format("failed to validate: {}", kRequired))
      << "the identifying part's error, unchanged";
  EXPECT_EQ(json::Unmarshal(R"({"group":{"dn":7}})", refused).Text(),
            "failed to unmarshal ids request: dn should be a string");
}

TEST(AliasRequestTest, LowerCasesTheAttributeAndKeepsTheValue) {
  AliasRequest request;
  ASSERT_FALSE(json::Unmarshal(R"({"aliasAttribute":"Mail","aliasValue":"J@X","x":1})", request));
  EXPECT_EQ(request, (AliasRequest{.AliasAttribute = "mail", .AliasValue = "J@X"}));
  EXPECT_EQ(json::Marshal(request).value(), R"({"aliasAttribute":"mail","aliasValue":"J@X"})");

  // The record still holds "mail" and "J@X" from the first read. The second read replaces the
  // whole record rather than merging into it, so the attribute becomes empty.
  ASSERT_FALSE(request.UnmarshalJSON(R"({"aliasValue":"v"})"));
  EXPECT_EQ(request, (AliasRequest{.AliasValue = "v"})) << "an absent key gives the empty text";
}

TEST(AliasRequestTest, RefusalsQuoteTheWholeBody) {
  // The blank in [1, 2] shows that a direct call quotes the body byte for byte. The last body is
  // not complete JSON and gets the same message as a wrong type.
  const std::string_view bodies[] = {R"([1, 2])", R"({"aliasAttribute": 5})", R"({"a")"};
  for (const std::string_view body : bodies) {
    AliasRequest request{.AliasAttribute = "cn"};
    EXPECT_EQ(request.UnmarshalJSON(body).Text(),
              fmt::format("failed to unmarshal alias request: {}", body));
    EXPECT_EQ(request, AliasRequest{.AliasAttribute = "cn"});
  }
  AliasRequest request;
  EXPECT_EQ(json::Unmarshal(R"({"aliasAttribute": 5})", request).Text(),
            R"(failed to unmarshal alias request: {"aliasAttribute":5})")
      << "inside the record layer, the body in its written form";
}

TEST(ListRequestTest, SkipAndLimitAreBoundedWhenRead) {
  struct Case {
    std::string_view member;
    std::int64_t skip;
    std::int64_t limit;
  };
  // An absent limit stays 0, because nothing is read for it, while null becomes 10. A limit below
  // 1 also gives 10 and one above 500 gives 500, so 501 is cut rather than refused. A negative
  // skip becomes 0, and skip has no upper bound short of the largest 64-bit integer.
  const Case cases[] = {
      {R"()", 0, 0},
      {R"("skip":null,"limit":null)", 0, 10},
      {R"("skip":-5,"limit":0)", 0, 10},
      {R"("skip":7,"limit":-1)", 7, 10},
      {R"("skip":9223372036854775807,"limit":1)", 9'223'372'036'854'775'807, 1},
      {R"("limit":500)", 0, 500},
      {R"("limit":501)", 0, 500},
      {R"("Limit":-9223372036854775808)", 0, 10},
  };
  for (const Case& c : cases) {
    ListRequest request;
    // The format yields one literal brace on each side of the member, so the empty member gives
    // {}.
    ASSERT_FALSE(json::Unmarshal(fmt::format("{{{}}}", c.member), request)) << c.member;
    EXPECT_EQ(request.Skip.Value(), c.skip) << c.member;
    EXPECT_EQ(request.Limit.Value(), c.limit) << c.member;
  }
}

TEST(ListRequestTest, SkipAndLimitTakeOnlyIntegers) {
  // 1e3 is a whole number but is written as a floating one, so it is refused and quoted back as
  // 1000. 9223372036854775808 is one more than a signed 64-bit integer can hold and is refused,
  // not wrapped or cut to the maximum.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"limit":1.5})", "failed to unmarshal limit: 1.5"},
      {R"({"limit":"10"})", R"(failed to unmarshal limit: "10")"},
      {R"({"limit":1e3})", "failed to unmarshal limit: 1000"},
      {R"({"skip":9223372036854775808})", "failed to unmarshal skip: 9223372036854775808"},
      {R"({"skip":[1]})", "failed to unmarshal skip: [1]"},
  };
  for (const auto& [body, expected] : cases) {
    ListRequest request;
    EXPECT_EQ(json::Unmarshal(body, request).Text(), expected);
  }
}

TEST(ListRequestTest, WritesSkipAndLimitAsHeldAndRefusesAnUnsetDirection) {
  // The constructors do not apply the bounds, so -5 and 1000 are sent as they stand; a reader of
  // this type would turn them into 0 and 500.
  ListRequest request{.Skip = SkipParameter(-5),
                      .Limit = LimitParameter(1'000),
                      .Sort = {.Key = "dn", .Direction = core::sort::kDescending}};
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"skip":-5,"limit":1000,"sort":{"key":"dn","direction":"desc"},"query":null})");
  // The query keeps what it was given: its dn is not normalised, unlike the dn of an identifying
  // part.
  ASSERT_FALSE(request.Query.UnmarshalJSON(R"({"dn":"CN=A, DC=x","or":[]})"));
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"skip":-5,"limit":1000,"sort":{"key":"dn","direction":"desc"},)"
            R"("query":{"dn":"CN=A, DC=x","or":[]}})");

  // A default Direction is neither ascending nor descending, and the whole write fails instead of
  // leaving the key out.
  request.Sort.Direction = core::sort::Direction();
  EXPECT_EQ(json::Marshal(request).error().Text(), "unknown direction");
}

TEST(CollectionCountRequestTest, WritesEveryMember) {
  // An empty field list is written as [], but a query that was never set is written as null.
  CollectionCountRequest request{.Index = "dn"};
  EXPECT_EQ(json::Marshal(request).value(), R"({"fields":[],"index":"dn","query":null})");
  request.Fields = {"dn", "updatedAt"};
  ASSERT_FALSE(request.Query.UnmarshalJSON(R"({"exclusion":true})"));
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"fields":["dn","updatedAt"],"index":"dn","query":{"exclusion":true}})");
}

TEST(CSVRequestTest, TheFormatIsJsonOrCsv) {
  for (const std::string_view accepted : {"json", "csv"}) {
    CSVPasswordsRequest request;
    ASSERT_FALSE(
        json::Unmarshal(fmt::format(R"({{"csvID":"c1","format":"{}"}})", accepted), request));
    EXPECT_EQ(request.Format.String(), accepted);
  }
  // The comparison respects letter case, although keys do not. null is read as the empty text, so
  // its message ends right after the colon, while a number fails earlier for its type.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"("JSON")", R"(format should be "json" or "csv": JSON)"},
      {R"("Csv")", R"(format should be "json" or "csv": Csv)"},
      {R"(null)", R"(format should be "json" or "csv": )"},
      {R"(1)", "should be a string"},
  };
  for (const auto& [format, expected] : refused) {
    // Holding "csv" beforehand shows that a refused format does not overwrite the old one.
    ResponseFormat held("csv");
    EXPECT_EQ(json::Unmarshal(format, held).Text(), expected);
    EXPECT_EQ(held.String(), "csv");
  }
  // The constructor takes any text, since the check belongs to reading.
  const CSVPasswordsRequest request{.CSVID = "c1", .Format = ResponseFormat("XML")};
  EXPECT_EQ(json::Marshal(request).value(), R"({"csvID":"c1","format":"XML"})") << "sent as given";
}

TEST(CSVRequestTest, ScheduleFormFieldsInOrder) {
  const ScheduleCSVRequest request{.ScheduleID = "s1",
                                   .Interval = core::generic::Duration("1h30m"),
                                   .Type = core::entry::Type::User(),
                                   .Operation = core::csvop::Operation("add")};
  // Fields that were not set are still sent, as empty text, and comparing vectors fixes their
  // order too.
  const std::vector<FormField> expected = {
      {"scheduleID", "s1"}, {"scheduleType", ""}, {"interval", "1h30m"}, {"startTime", ""},
      {"description", ""},  {"type", "user"},     {"operation", "add"}};
  EXPECT_EQ(request.FormFields(), expected);
}

TEST(HistoryCreateRequestTest, WritesTheDetailSortedOrNull) {
  HistoryCreateRequest request{.Type = std::string(core::history::kIDFederation),
                               .Result = std::string(core::history::kFailed),
                               .FailedType = std::string(core::history::kTollvaneFailed),
                               .Message = "failed to update password"};
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"type":"IDFederation","result":"Failed","failedType":"TollvaneFailed",)"
            R"("message":"failed to update password","detail":null})");

  // Keys go in as username, err, n and come out sorted as err, n, username. Without a detail the
  // key is still written, as null.
  request.Detail = core::history::Detail{{"username", "u"}, {"err", "boom"}, {"n", 3}};
  EXPECT_EQ(json::Marshal(request).value(),
            R"({"type":"IDFederation","result":"Failed","failedType":"TollvaneFailed",)"
            R"("message":"failed to update password","detail":{"err":"boom","n":3,)"
            R"("username":"u"}})");

  (*request.Detail)["bad"] = std::numeric_limits<double>::quiet_NaN();
  // JSON has no form for NaN, so one bad value deep in the detail fails the whole write.
  EXPECT_FALSE(json::Marshal(request).has_value()) << "the writer returns the error";
}

}  // namespace
}  // namespace korva::server::api::handler
