/*
 * Covers how a JSON object becomes a DefaultQuery, whose Raw map stores under each key a plain
 * value, a list of operators or a set of alternative queries. The helpers turn JSON text into a
 * Map, pass it to Parse with optional converters, and fetch a condition as the variant the test
 * expects. Errors are compared as complete texts, because each level of parsing puts its own
 * prefix in front. The final tests decode a query directly from JSON and write operator records
 * back out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/lib/query/query.h"

namespace korva::server::lib::query {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The text has to be valid JSON and hold an object. The map is returned by value because the Value
// that contains it ends with this statement.
Map Object(std::string_view json) {
  return *Value::FromJSON(platform::json::Parse(json).value()).value().Get<Map>();
}

// Without converters the texts are stored as they were written.
platform::Result<DefaultQuery> ParseText(std::string_view json, Converters converters = {}) {
  return Parse(Object(json), converters);
}

// A missing key or a condition of another kind throws, which fails the test. The reference points
// into the query, so a temporary query may be passed only if the result is used within the same
// expression.
const Operators& OperatorsOf(const DefaultQuery& query, const std::string& key) {
  return std::get<Operators>(query.Raw.at(key));
}

// The alternatives sit behind a shared pointer because they are themselves queries, and a query
// cannot contain its own type directly.
const OR& AlternativesOf(const DefaultQuery& query, const std::string& key) {
  return *std::get<std::shared_ptr<const OR>>(query.Raw.at(key));
}

TEST(ParseTest, AnEmptyOrAbsentObjectHasNoConditions) {
  // An absent map counts as an empty one. A null value, in contrast, is a condition of its own, so
  // the third query is not assumed to match.
  EXPECT_TRUE(Parse(std::optional<Map>()).value().AssumeMatched());
  EXPECT_TRUE(ParseText("{}").value().AssumeMatched());
  EXPECT_FALSE(ParseText(R"({"a":null})").value().AssumeMatched());
}

TEST(ParseTest, SortsEachPairIntoItsKindOfCondition) {
  // The JSON type of the value picks the kind of condition: an object gives operators, a list
  // gives alternatives, and anything else is kept as a value. The key matters only for a list,
  // whose elements are read as queries under "or" alone.
  const DefaultQuery query = ParseText(R"({
      "text": "x", "number": 1, "truth": true, "nothing": null,
      "ops": {"<": 5, "eq": "x", "gt": 1, "LT": 2, "or": 3},
      "or": [{"a": "b"}, {}],
      "list": [1, {"not an": "alternative"}, null],
      "empty": {}})")
                                 .value();
  const Conditions& raw = query.GetKeyValue();
  EXPECT_EQ(std::get<Value>(raw.at("text")), Value("x"));
  // JSON numbers are stored as doubles, so the 1 in the text is expected as 1.0 here and in all
  // later tests.
  EXPECT_EQ(std::get<Value>(raw.at("number")), Value(1.0));
  EXPECT_EQ(std::get<Value>(raw.at("truth")), Value(true));
  EXPECT_EQ(std::get<Value>(raw.at("nothing")), Value(Null{}));
  // Keys that name no operator, "gt" and other letter cases included, are ignored.
  EXPECT_THAT(OperatorsOf(query, "ops"),
              ElementsAre(Operator(LT{.Value = 5.0}), Operator(Equal{.Value = "x"})));
  // The key stays present with an empty operator list, so the query still has a condition under
  // it.
  EXPECT_THAT(OperatorsOf(query, "empty"), IsEmpty());
  const OR& alternatives = AlternativesOf(query, "or");
  ASSERT_THAT(alternatives.Queries, SizeIs(2));
  EXPECT_EQ(std::get<Value>(alternatives.Queries[0].Raw.at("a")), Value("b"));
  // An alternative without conditions is kept and not dropped, which leaves a branch that is
  // assumed to match.
  EXPECT_TRUE(alternatives.Queries[1].AssumeMatched());
  // A list under any other key holds no alternatives, whatever its elements.
  EXPECT_THAT(AlternativesOf(query, "list").Queries, IsEmpty());
}

TEST(ParseTest, AnOrObjectIsAnOperatorObjectAndAnEmptyOrListHasNoAlternatives) {
  // The object form is chosen before the key is looked at. Its inner key "a" then names no
  // operator and is ignored, which leaves an empty list and no error.
  EXPECT_THAT(OperatorsOf(ParseText(R"({"or":{"a":1}})").value(), "or"), IsEmpty());
  EXPECT_THAT(AlternativesOf(ParseText(R"({"or":[]})").value(), "or").Queries, IsEmpty());
}

TEST(ParseTest, BuildsEveryOperatorRecord) {
  // Null is accepted both by "eq" and inside "in". A "not" holds a list of expressions, so nesting
  // two of them gives a list within a list around the innermost bound.
  const DefaultQuery query = ParseText(R"({"f": {
      "<": 1, ">": 2, "<=": 3, ">=": 4, "eq": null, "ne": false,
      "in": ["a", null, 1], "not": {"not": {">": 5}},
      "regex": {"pattern": "(", "options": "i"}}})")
                                 .value();
  // The order written in the JSON is lost: the keys sort as <, <=, >, >=, eq, in, ne, not, regex,
  // which puts LTE before GT although it was given third.
  EXPECT_THAT(OperatorsOf(query, "f"),
              // In the byte order of the keys.
              ElementsAre(Operator(LT{.Value = 1.0}), Operator(LTE{.Value = 3.0}),
                          Operator(GT{.Value = 2.0}), Operator(GTE{.Value = 4.0}),
                          Operator(Equal{.Value = Null{}}),
                          Operator(In{.Values = {Value("a"), Value(Null{}), Value(1.0)}}),
                          Operator(NotEqual{.Value = false}),
                          Operator(Not{.Expressions = {Not{.Expressions = {GT{.Value = 5.0}}}}}),
                          // The pattern is not compiled here, so an invalid one is kept.
                          Operator(Regex{.Pattern = {.Pattern = "(", .Options = "i"}})));
  // Absent options become an empty text, whereas options given as null are refused, as the table
  // of faulty operands shows.
  EXPECT_THAT(OperatorsOf(ParseText(R"({"f":{"regex":{"pattern":"a"}}})").value(), "f"),
              ElementsAre(Operator(Regex{.Pattern = {.Pattern = "a", .Options = ""}})));
}

TEST(ParseTest, ReadsTimesOnlyInComparisonBoundsOfFieldsEndingInAt) {
  const platform::Time time = platform::ParseRFC3339("2024-01-02T03:04:05.5+01:00").value();
  // Two things have to hold before a text is read as a time: the field name ends in "At", and the
  // operator is one of the four orderings. A name that is just "At" qualifies.
  const DefaultQuery query = ParseText(R"({
      "updatedAt": {">": "2024-01-02T03:04:05.5+01:00", "eq": "2024-01-02T03:04:05.5+01:00",
                    "<": 5, "in": ["2024-01-02T03:04:05.5+01:00"]},
      "At": {"<=": "2024-01-02T03:04:05.5+01:00"},
      "name": {">=": "2024-01-02T03:04:05.5+01:00"},
      "createdAt": "2024-01-02T03:04:05.5+01:00",
      "nested": {"not": {"<": "2024"}},
      "deletedAt": {"not": {">": "2024-01-02T03:04:05.5+01:00"}}})")
                                 .value();
  // Under the same field the bound of ">" becomes a time while the texts of "eq" and "in" stay
  // texts, and the number under "<" is left as it is.
  EXPECT_THAT(OperatorsOf(query, "updatedAt"),
              ElementsAre(Operator(LT{.Value = 5.0}), Operator(GT{.Value = time}),
                          Operator(Equal{.Value = "2024-01-02T03:04:05.5+01:00"}),
                          Operator(In{.Values = {Value("2024-01-02T03:04:05.5+01:00")}})));
  EXPECT_THAT(OperatorsOf(query, "At"), ElementsAre(Operator(LTE{.Value = time})));
  EXPECT_THAT(OperatorsOf(query, "name"),
              ElementsAre(Operator(GTE{.Value = "2024-01-02T03:04:05.5+01:00"})));
  // A text given directly, without an operator object, is not read as a time whatever the field is
  // called.
  EXPECT_EQ(std::get<Value>(query.Raw.at("createdAt")), Value("2024-01-02T03:04:05.5+01:00"));
  // "2024" is no complete RFC 3339 time and would be an error under a field ending in "At"; here
  // it passes as plain text.
  EXPECT_THAT(OperatorsOf(query, "nested"),
              ElementsAre(Operator(Not{.Expressions = {LT{.Value = "2024"}}})));
  // The field name is handed down into "not", so a bound inside it follows the same rule as one
  // outside.
  EXPECT_THAT(OperatorsOf(query, "deletedAt"),
              ElementsAre(Operator(Not{.Expressions = {GT{.Value = time}}})));
}

TEST(ParseTest, RefusesFaultyOperandsWithEveryStepNamed) {
  // The time parser's own message is taken from the parser, so the cases that use it check only
  // the prefixes added in front.
  const std::string date_error = platform::ParseRFC3339("yesterday").error().Text();
  // Prefixes run from the outermost step inwards. For an empty "in" inside "not", the "in" error
  // gets the operators prefix, then the "not" prefix, then the operators prefix once more. A "not"
  // whose keys all name no operator is refused as empty, although a field's own object of that
  // sort is accepted with an empty list. Likewise an empty "in" is an error while an empty "or" is
  // not.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"or":[1]})", "an element in or condition should be an object"},
      {R"({"or":[{}, null]})", "an element in or condition should be an object"},
      {R"({"or":[{"a":{"in":[]}}]})",
       "failed to parse query in or values: failed to parse operators: failed to create in "
       "object: in values must not be empty"},
      {R"({"or":[{"or":[5]}]})",
       "failed to parse query in or values: an element in or condition should be an object"},
      {R"({"a":{"in":[]}})",
       "failed to parse operators: failed to create in object: in values must not be empty"},
      {R"({"a":{"in":5}})",
       "failed to parse operators: failed to create in object: failed to assert in values as "
       "an array"},
      {R"({"a":{"in":[1,[2]]}})",
       "failed to parse operators: failed to create in object: failed to assert an in value"},
      {R"({"a":{"in":[{}]}})",
       "failed to parse operators: failed to create in object: failed to assert an in value"},
      {R"({"a":{"eq":[1]}})",
       "failed to parse operators: failed to create equal object: failed to assert equal value"},
      {R"({"a":{"ne":{}}})",
       "failed to parse operators: failed to create not equal object: failed to assert not "
       "equal value"},
      {R"({"a":{"not":5}})",
       "failed to parse operators: failed to create not object: failed to assert not object"},
      {R"({"a":{"not":{}}})",
       "failed to parse operators: failed to create not object: no operators in not object"},
      {R"({"a":{"not":{"gt":1}}})",
       "failed to parse operators: failed to create not object: no operators in not object"},
      {R"({"a":{"not":{"in":[]}}})",
       "failed to parse operators: failed to create not object: failed to parse operators: "
       "failed to create in object: in values must not be empty"},
      {R"({"a":{"regex":"x"}})",
       "failed to parse operators: failed to create regex: failed to assert regex map"},
      {R"({"a":{"regex":{}}})",
       "failed to parse operators: failed to create regex: pattern is empty or not string"},
      {R"({"a":{"regex":{"pattern":""}}})",
       "failed to parse operators: failed to create regex: pattern is empty or not string"},
      {R"({"a":{"regex":{"pattern":5}}})",
       "failed to parse operators: failed to create regex: pattern is empty or not string"},
      {R"({"a":{"regex":{"pattern":"x","options":null}}})",
       "failed to parse operators: failed to create regex: options is not string"},
      {R"({"updatedAt":{">":"yesterday"}})",
       "failed to parse operators: failed to create gt: " + date_error},
      {R"({"updatedAt":{"<":"yesterday"}})",
       "failed to parse operators: failed to create lt: " + date_error},
      {R"({"updatedAt":{"<=":"yesterday"}})",
       "failed to parse operators: failed to create lte: " + date_error},
      {R"({"updatedAt":{">=":"yesterday"}})",
       "failed to parse operators: failed to create gte: " + date_error},
  };
  for (const auto& [json, message] : cases) {
    const platform::Result<DefaultQuery> query = ParseText(json);
    ASSERT_FALSE(query.has_value()) << json;
    EXPECT_EQ(query.error().Text(), message) << json;
  }
}

// Upper-cases the texts under "dn"; refuses the text "bad".
class Shouting final : public Converter {
 public:
  platform::Result<Value> ConvertValue(std::string_view text) const override {
    // Gives the tests a way to make a conversion fail, so that the error's path through Parse can
    // be followed.
    if (text == "bad") {
      return platform::Fail(platform::Error::New("cannot shout that"));
    }
    std::string loud(text);
    for (char& c : loud) {
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char can hold.
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Value(loud);
  }
  // The comparison is exact, so "DN" is not claimed and falls to the next converter or stays
  // unconverted.
  bool Match(std::string_view key) const override { return key == "dn"; }
};

// Claims every key, and marks what it converts.
class Marking final : public Converter {
 public:
  platform::Result<Value> ConvertValue(std::string_view text) const override {
    return Value("marked " + std::string(text));
  }
  // This has to stand last in a list of converters, since those behind it would get nothing to
  // convert.
  bool Match(std::string_view) const override { return true; }
};

TEST(ParseTest, ConvertersRewriteOnlyTextsDirectlyUnderTheirKeys) {
  const Shouting shouting;
  const Marking marking;
  // The array holds plain pointers and owns nothing, so the converters have to outlive the Parse
  // call. Both of them match "dn", and the order here decides that Shouting gets it.
  const Converter* const converters[] = {&shouting, &marking};
  const DefaultQuery query = ParseText(R"({"dn": "cn=a", "DN": "cn=b", "other": "x", "number": 5,
                    "or": [{"dn": "cn=c"}], "ops": {"eq": "cn=d", "in": ["cn=e"]}})",
                                       converters)
                                 .value();
  EXPECT_EQ(std::get<Value>(query.Raw.at("dn")), Value("CN=A"));
  // The first converter that claims a key converts it.
  EXPECT_EQ(std::get<Value>(query.Raw.at("DN")), Value("marked cn=b"));
  EXPECT_EQ(std::get<Value>(query.Raw.at("other")), Value("marked x"));
  // The key is claimed by Marking, but the value is a number and passes through unchanged.
  EXPECT_EQ(std::get<Value>(query.Raw.at("number")), Value(5.0));
  // The converters are handed down to the alternatives, where "dn" is treated as it is at the top
  // level.
  EXPECT_EQ(std::get<Value>(AlternativesOf(query, "or").Queries[0].Raw.at("dn")), Value("CN=C"));
  // Operands are left alone even though Marking claims every key, so a caller who needs them
  // converted cannot rely on Parse for it.
  EXPECT_THAT(OperatorsOf(query, "ops"),
              ElementsAre(Operator(Equal{.Value = "cn=d"}), Operator(In{.Values = {"cn=e"}})));

  const Converter* const only_shouting[] = {&shouting};
  EXPECT_EQ(ParseText(R"({"dn":"bad"})", only_shouting).error().Text(),
            "failed to convert value: cannot shout that");
  EXPECT_EQ(ParseText(R"({"or":[{"dn":"bad"}]})", only_shouting).error().Text(),
            "failed to parse query in or values: failed to convert value: cannot shout that");
  // Without Marking nobody claims "DN", so the text that would be refused under "dn" is stored as
  // it is.
  EXPECT_EQ(std::get<Value>(ParseText(R"({"DN":"bad"})", only_shouting).value().Raw.at("DN")),
            Value("bad"));
}

TEST(DefaultQueryTest, DecodesJsonWithoutConverting) {
  DefaultQuery query;
  // The returned error is false when decoding succeeded.
  ASSERT_FALSE(query.UnmarshalJSON(R"({"dn":"CN=A","n":{">":1}})"));
  EXPECT_EQ(std::get<Value>(query.Raw.at("dn")), Value("CN=A"));
  EXPECT_THAT(std::get<Operators>(query.Raw.at("n")), ElementsAre(Operator(GT{.Value = 1.0})));
  // The same object is decoded into again, and null has to clear the two conditions left from the
  // first call, not keep them.
  ASSERT_FALSE(query.UnmarshalJSON("null"));
  EXPECT_TRUE(query.AssumeMatched());

  // Broken JSON and valid JSON that is neither an object nor null give the same message, with the
  // input repeated at its end. For the empty input it therefore ends right after the colon and the
  // space.
  for (const std::string_view bad : {"[1]", "\"x\"", "{", "", "5"}) {
    EXPECT_EQ(query.UnmarshalJSON(bad).Text(),
              std::string("failed to unmarshal as query: ") + std::string(bad));
  }
  // The wording changes from "unmarshal" to "parse" because the JSON itself was fine and only its
  // conditions were refused.
  EXPECT_EQ(query.UnmarshalJSON(R"({"a":{"in":[]}})").Text(),
            "failed to parse as query: failed to parse operators: failed to create in object: in "
            "values must not be empty");
}

TEST(OperatorTest, RecordsAreWrittenUnderTheirOwnKeys) {
  const Operators operators = {LT{.Value = 1.0},
                               Not{.Expressions = {In{.Values = {"a"}}, NotEqual{.Value = true}}},
                               Regex{.Pattern = {.Pattern = "^a", .Options = "i"}}};
  // The written form differs from the one Parse reads: "<" comes out as "lt", each record becomes
  // an object with a single key, and "not" holds a list where the input has an object.
  EXPECT_EQ(platform::json::Marshal(operators).value(),
            R"([{"lt":1},{"not":[{"in":["a"]},{"ne":true}]},)"
            R"({"regex":{"pattern":"^a","options":"i"}}])");
}

}  // namespace
}  // namespace korva::server::lib::query
