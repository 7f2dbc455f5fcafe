/*
 * Runs the entry filter over a sample user and a nearly empty group, comparing both the verdict
 * and the warnings it logs. Each case parses a JSON query, matches it under a fresh log capture
 * and turns the captured lines into short texts. Further tests read single entry values by key and
 * feed generated queries through parser and filter to show that evaluation does not fail. The
 * tables expect values of the sample record, so changing one means rechecking the other.
 */
#include "server/core/entry/filter.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time.h"
#include "server/core/entry/records.h"
#include "server/lib/query/query.h"
#include "tests/support/captured_log.h"

namespace korva::server::core::entry {
namespace {

namespace lq = lib::query;
using platform::Time;

Time At(std::string_view text) { return platform::ParseRFC3339(text).value(); }

lq::DefaultQuery Parsed(std::string_view text) {
  lq::DefaultQuery query;
  const platform::Error error = query.UnmarshalJSON(text);
  // A fatal ASSERT needs a function that returns void, so this reports the error with its query
  // and carries on.
  EXPECT_FALSE(error) << text << ": " << error.Text();
  return query;
}

User Sample() {
  User user;
  user.Base.DN = "uid=js,ou=People,dc=example,dc=com";
  // The values are picked for the cases: n1 to n3 spell one thousand in three ways, "a.b" has a
  // dot within its name, "empty" has a list without values, and cn has two values so that a match
  // may come from the second.
  user.Base.Attributes = Attribute(Attribute::Map{{"cn", {"John Smith", "js"}},
                                                  {"mail", {"J.Smith@Example.org"}},
                                                  {"n1", {"1000"}},
                                                  {"n2", {"1000.0"}},
                                                  {"n3", {"1e3"}},
                                                  {"age12", {"12"}},
                                                  {"age7", {"7"}},
                                                  {"a.b", {"dotted"}},
                                                  {"empty", {}}});
  // ModifyTimestamp stays unset, so the cases can tell an unset time from null.
  user.Base.OperationalAttributes = {.EntryUUID = "e-1",
                                     .CreateTimestamp = At("2020-01-01T00:00:00Z")};
  user.Base.UpdatedAt = At("2024-06-01T00:00:00Z");
  user.Base.Exclusion = true;
  user.PrimaryID = "p-1";
  return user;
}

struct Case {
  std::string_view query;
  bool matches;
  // The Warn lines it writes: "message name-or-type".
  std::vector<std::string> warnings = {};
};

std::vector<std::string> Warnings(const support::CapturedLog& log) {
  std::vector<std::string> lines;
  for (const platform::json::Document& line : log.Lines()) {
    EXPECT_EQ(line["level"], "WARN");
    std::string text = line["msg"].get<std::string>();
    // A line's words follow this key order, not the order in the log: msg "unsupport attribute
    // name" with name "bogus" gives "unsupport attribute name bogus".
    for (const char* key : {"name", "type", "type1"}) {
      if (line.contains(key)) {
        text += " " + line[key].get<std::string>();
      }
    }
    lines.push_back(std::move(text));
  }
  return lines;
}

void ExpectCases(const UserOrGrouper& record, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new capture per case keeps the warnings of one query out of the next comparison.
    support::CapturedLog log;
    EXPECT_EQ(EntryFilter().Match(record, Parsed(c.query)), c.matches) << c.query;
    EXPECT_EQ(Warnings(log), c.warnings) << c.query;
  }
}

TEST(EntryFilterTest, PlainBoundsAndAlternatives) {
  // A plain bound compares by type. The number 1000 matches the texts "1000", "1000.0" and "1e3",
  // while the text "true" does not match a bool, nor a text the time in updatedAt. An unknown name
  // warns and yields null, so a null bound matches it; an unset operational time is not null. The
  // "bogus" alternative warns although its neighbour already matches. Attribute names ignore case,
  // but their values and names such as "dn" do not.
  ExpectCases(
      Sample(),
      {
          {R"({})", true},
          {R"({"or": []})", false},
          {R"({"primaryID": "p-1", "tags": ["p-1"]})", false},
          {R"({"or": [{"dn": "uid=other"}, {"primaryID": "p-1"}]})", true},
          {R"({"or": [{"dn": "uid=other"}, {"primaryID": "p-2"}]})", false},
          {R"({"or": [{"primaryID": "p-1"}, {"bogus": null}]})",
           true,
           {"unsupport attribute name bogus"}},
          {R"({"dn": "uid=js,ou=People,dc=example,dc=com", "primaryID": "p-1"})", true},
          {R"({"attributes.CN": "js"})", true},
          {R"({"attributes.cn": "JS"})", false},
          {R"({"attributes.n1": 1000, "attributes.n2": 1000, "attributes.n3": 1000})", true},
          {R"({"attributes.n1": 999})", false},
          {R"({"attributes.empty": ""})", false},
          {R"({"attributes.a.b": "dotted"})", true},
          {R"({"attributes.missing": null})", true},
          {R"({"attributes.missing": "x"})", false},
          {R"({"nothing": null})", true, {"unsupport attribute name nothing"}},
          {R"({"Dn": null})", true, {"unsupport attribute name Dn"}},
          {R"({"operationalAttributes.objectGUID": null})",
           true,
           {"unsupport operational attribute name objectGUID"}},
          {R"({"base.dn": null})", true, {"unsupport struct type dn"}},
          {R"({"operationalAttributes.entryUUID": "e-1"})", true},
          {R"({"operationalAttributes.modifyTimestamp": null})", false},
          {R"({"exclusion": true})", true},
          {R"({"exclusion": "true"})", false},
          {R"({"updatedAt": "2024-06-01T00:00:00Z"})", false},
      });
}

TEST(EntryFilterTest, OperatorLists) {
  // Times compare as instants: 2024-06-02T00:00:00+09:00 is 15:00 UTC on June 1, so the sample's
  // midnight UTC lies below it. "not" negates its whole list rather than each operator: 12 passes
  // > 5 but fails < 10, so the negated pair holds, while 7 passes both and is refused. For a list
  // of values one equal value is enough for eq and in, and enough to fail ne.
  ExpectCases(
      Sample(),
      {
          {R"({"updatedAt": {">=": "2024-06-01T00:00:00Z", "<": "2024-06-02T00:00:00+09:00"}})",
           true},
          {R"({"updatedAt": {"<": "2024-01-01T00:00:00Z"}})", false},
          {R"({"operationalAttributes.createTimestamp": {">": "2000-01-01T00:00:00Z"}})",
           false,
           {"unsupported comparison optional time"}},
          {R"({"attributes.missing": {"ne": "x"}})", true},
          {R"({"attributes.missing": {"in": ["x"]}})",
           false,
           {"In operator received an unsupported entry value type null"}},
          {R"({"attributes.missing": {"not": {"eq": "x"}}})", false},
          {R"({"attributes.missing": {"eq": "x"}})", true},
          {R"({"dn": {"eq": 5}})", false},
          {R"({"exclusion": {"eq": 5}})", true},
          {R"({"attributes.cn": {"eq": "js"}})", true},
          {R"({"attributes.cn": {"eq": 5}})", false},
          {R"({"attributes.cn": {"ne": "js"}})", false},
          {R"({"attributes.cn": {"ne": 5}})", true},
          {R"({"dn": {"ne": "uid=js,ou=People,dc=example,dc=com"}})", false},
          {R"({"attributes.cn": {"in": ["x", 5, null, "js"]}})", true},
          {R"({"primaryID": {"in": [5, "p-1"]}})", true},
          {R"({"primaryID": {"in": [1]}})", false},
          {R"({"attributes.age12": {"not": {">": 5, "<": 10}}})", true},
          {R"({"attributes.age7": {"not": {">": 5, "<": 10}}})", false},
          {R"({"attributes.age7": {">": 5, "<": 10, "unknown": 1}})", true},
          {R"({"attributes.age7": {}})", true},
      });
}

TEST(EntryFilterTest, RegularExpressions) {
  // Patterns search within the text unless anchored, so "ou=People" is found inside the dn, and
  // one matching value of a list suffices. A list without values fails even ".*". A pattern that
  // does not compile, such as "(", gives false without a warning, but against the bool exclusion
  // it is not applied and the case passes.
  ExpectCases(
      Sample(),
      {
          {R"({"attributes.mail": {"regex": {"pattern": "^j\\.smith@", "options": "xi"}}})", true},
          {R"({"attributes.mail": {"regex": {"pattern": "^j\\.smith@"}}})", false},
          {R"({"attributes.cn": {"regex": {"pattern": "^js$"}}})", true},
          {R"({"dn": {"regex": {"pattern": "ou=People"}}})", true},
          {R"({"attributes.empty": {"regex": {"pattern": ".*"}}})", false},
          {R"({"dn": {"regex": {"pattern": "("}}})", false},
          {R"({"attributes.cn": {"regex": {"pattern": "(?<name>x)\\1"}}})", false},
          {R"({"exclusion": {"regex": {"pattern": "("}}})", true},
          {R"({"attributes.missing": {"regex": {"pattern": "x"}}})", true},
      });
}

TEST(EntryFilterTest, AGroupWithoutAttributes) {
  Group group;
  group.Base.DN = "cn=admins";
  group.PrimaryID = "g-1";
  // With no attribute map a lookup yields null without a warning. The unset entryUUID is an empty
  // text and therefore equals "", whereas the unset createTimestamp does not equal null.
  ExpectCases(group, {
                         {R"({})", true},
                         {R"({"attributes.member": null, "primaryID": "g-1"})", true},
                         {R"({"exclusion": false})", true},
                         {R"({"operationalAttributes.createTimestamp": null})", false},
                         {R"({"operationalAttributes.entryUUID": ""})", true},
                     });
}

TEST(EntryFilterTest, EntryValuesByKey) {
  const User user = Sample();
  EXPECT_EQ(getEntryValue(user, "dn"),
            lq::Value(std::string("uid=js,ou=People,dc=example,dc=com")));
  EXPECT_EQ(getEntryValue(user, "exclusion"), lq::Value(true));
  EXPECT_EQ(getEntryValue(user, "updatedAt"), lq::Value(At("2024-06-01T00:00:00Z")));
  EXPECT_EQ(getEntryValue(user, "attributes.Cn"), lq::Value(lq::TextList{{"John Smith", "js"}}));
  // Operational times come wrapped as optional values, unlike updatedAt, and an unset one is an
  // empty wrapper rather than null.
  EXPECT_EQ(getEntryValue(user, "operationalAttributes.createTimestamp"),
            lq::Value(lq::OptionalTime{At("2020-01-01T00:00:00Z")}));
  EXPECT_EQ(getEntryValue(user, "operationalAttributes.modifyTimestamp"),
            lq::Value(lq::OptionalTime{}));

  // A map read from JSON keeps capitals, which the filter still reaches.
  User read = user;
  read.Base.Attributes = Attribute(Attribute::Map{{"Mail", {"m"}}});
  EXPECT_EQ(getEntryValue(read, "attributes.MAIL"), lq::Value(lq::TextList{{"m"}}));
}

// Random queries built from the keys, operators and bounds the filter knows.
class RandomQuery {
 public:
  explicit RandomQuery(std::uint32_t seed) : random_(seed) {}

  // Builds an object in zero to three rounds; a key drawn twice overwrites the earlier one, so it
  // may hold fewer members. Each nesting through "or" or "not" passes depth - 1, which ends the
  // recursion.
  platform::json::Document Query(int depth) {
    platform::json::Document query = platform::json::Document::object();
    for (int n = Pick(4); n > 0; --n) {
      if (depth > 0 && Pick(5) == 0) {
        platform::json::Document alternatives = platform::json::Document::array();
        // Zero to two alternatives, so the empty "or", which matches nothing, turns up as well.
        for (int m = Pick(3); m > 0; --m) {
          alternatives.push_back(Query(depth - 1));
        }
        query["or"] = std::move(alternatives);
      } else {
        query[std::string(Of(kFields))] = Pick(2) == 0 ? Bound() : Operators(depth);
      }
    }
    return query;
  }

 private:
  // The last three names are unknown to the filter and "attributes.missing" is not in the sample,
  // so the warning and null paths are drawn too.
  static constexpr std::array<std::string_view, 12> kFields = {
      "dn",
      "exclusion",
      "primaryID",
      "updatedAt",
      "attributes.cn",
      "attributes.n1",
      "attributes.missing",
      "operationalAttributes.createTimestamp",
      "operationalAttributes.entryUUID",
      "operationalAttributes.x",
      "bogus",
      "x.y"};
  // These serve both as bounds and as the start of patterns.
  static constexpr std::array<std::string_view, 8> kTexts = {
      "js", "1000", "true", "", "2024-06-01T00:00:00Z", "(", "^J.*", "uid=js,ou=People"};

  platform::json::Document Bound() {
    switch (Pick(5)) {
      case 0:
        return nullptr;
      case 1:
        return Pick(2) == 0;
      case 2:
        // Gives -1000 to 999.
        return Pick(2000) - 1000;
      // Covers draws 3 and 4, so texts come up twice as often as each other kind.
      default:
        return std::string(Of(kTexts));
    }
  }

  // Draws one to three operators, where a repeated one overwrites the earlier. At depth zero a
  // drawn "not" adds nothing, so the object can stay empty, a form the filter accepts.
  platform::json::Document Operators(int depth) {
    platform::json::Document operators = platform::json::Document::object();
    for (int n = 1 + Pick(3); n > 0; --n) {
      switch (Pick(7)) {
        case 0:
          operators[std::string(Of(std::array<std::string_view, 4>{"<", ">", "<=", ">="}))] =
              Bound();
          break;
        case 1:
          operators["eq"] = Bound();
          break;
        case 2:
          operators["ne"] = Bound();
          break;
        case 3:
          // The two operands may differ in type, as "in" has to step over those that do not fit
          // the entry value.
          operators["in"] = {Bound(), Bound()};
          break;
        case 4:
          if (depth > 0) {
            operators["not"] = Operators(depth - 1);
          }
          break;
        default:
          // The added "x" keeps the pattern from being empty, and "(" becomes "(x", still an
          // unclosed group, so faulty patterns remain among the draws.
          operators["regex"] = {{"pattern", std::string(Of(kTexts)) + "x"},
                                {"options", Pick(2) == 0 ? "i" : ""}};
      }
    }
    return operators;
  }

  // The distribution includes both ends, hence bound - 1: Pick(4) gives 0 to 3. The bound must be
  // at least 1.
  int Pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  template <std::size_t N>
  std::string_view Of(const std::array<std::string_view, N>& choices) {
    // The view points at a string literal, not into the array, so it outlives the temporary array
    // that Operators passes.
    return choices[static_cast<std::size_t>(Pick(static_cast<int>(N)))];
  }

  // The engine yields the same numbers for a seed everywhere, but the standard leaves the
  // distribution's mapping to the library, so the queries can differ between platforms.
  std::mt19937 random_;
};

TEST(EntryFilterTest, EvaluatesGeneratedQueriesWithoutFailing) {
  support::CapturedLog log;
  RandomQuery random(1108);
  const User user = Sample();
  Group group;
  int matched = 0;
  for (int i = 0; i < 1'500; ++i) {
    const platform::Result<lq::Value> object = lq::Value::FromJSON(random.Query(3));
    ASSERT_TRUE(object.has_value());
    // Query returns an object at its top level, so the map is there to be dereferenced.
    const platform::Result<lq::DefaultQuery> query = lq::Parse(*object->Get<lq::Map>());
    if (!query) {
      continue;  // a faulty operand, refused by the parser
    }
    matched += EntryFilter().Match(user, *query) ? 1 : 0;
    // The group has no attributes and no times, which takes the filter through its null and unset
    // branches; the verdict does not matter here.
    static_cast<void>(EntryFilter().Match(group, *query));
  }
  // Guards the generator: if no query matched any more, the loop would exercise little beyond
  // refusals.
  EXPECT_GT(matched, 0);
}

}  // namespace
}  // namespace korva::server::core::entry
