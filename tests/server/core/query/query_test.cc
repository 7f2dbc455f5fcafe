/*
 * Exercises a query that keeps two forms of one search condition: the raw object it was read from
 * and the parsed conditions built from it. JSON or BSON goes in through the two unmarshal calls;
 * the raw form comes back through GetOriginalRequest and the marshal calls, the parsed one through
 * ToMap. Decoding comes before parsing, and the two fail differently: JSON that does not decode
 * leaves the query as it was, while a condition that does not parse leaves the new raw object in
 * place with an empty parsed form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/bson/codec.h"
#include "platform/json/record.h"
#include "server/core/query/query.h"

namespace korva::server::core::query {
namespace {

namespace bson = platform::bson;
namespace lq = lib::query;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Reports a failed read with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with whatever the query holds.
Query Decoded(std::string_view json) {
  Query query;
  const platform::Error error = query.UnmarshalJSON(json);
  EXPECT_FALSE(error) << error.Text();
  return query;
}

// Throws when the key is absent or when its condition is an operator list or an `or` rather than a
// plain value, and gtest turns that into a failure of the calling test. The reference points into
// `conditions`.
const lq::Value& PlainAt(const lq::Conditions& conditions, const std::string& key) {
  return std::get<lq::Value>(conditions.at(key));
}

TEST(QueryTest, NullAndTheEmptyObjectHaveNoConditions) {
  const Query never;
  EXPECT_FALSE(never.GetOriginalRequest().has_value());
  EXPECT_THAT(never.ToMap(), IsEmpty());
  EXPECT_EQ(never.MarshalJSON().value(), "null");
  // BSON has no bare null at the top level, so a query without a request is written as the empty
  // document: a four-byte little-endian length of 5, which counts itself, and the closing zero
  // byte.
  EXPECT_EQ(never.MarshalBSON().value(), (std::vector<std::uint8_t>{5, 0, 0, 0, 0}));

  const Query null = Decoded("null");
  EXPECT_FALSE(null.GetOriginalRequest().has_value());
  EXPECT_EQ(null.Length(), 0U);
  EXPECT_THAT(null.ToMap(), IsEmpty());
  EXPECT_EQ(null.MarshalJSON().value(), "null");

  // The empty object is a request that was made, unlike null: the optional is filled though the
  // map is empty, and it writes back as `{}` instead of `null`.
  const Query empty = Decoded(" {} ");
  ASSERT_TRUE(empty.GetOriginalRequest().has_value());
  EXPECT_THAT(*empty.GetOriginalRequest(), IsEmpty());
  EXPECT_EQ(empty.Length(), 0U);
  EXPECT_THAT(empty.ToMap(), IsEmpty());
  EXPECT_EQ(empty.MarshalJSON().value(), "{}");
}

TEST(QueryTest, RefusesWhatIsNotAnObjectOrDoesNotParse) {
  for (const std::string_view text : {"[1]", R"("cn=a")", "5", "{", ""}) {
    Query query = Decoded(R"({"kept":true})");
    // The message ends with the refused text as it was given, so for the empty input it stops
    // right after the colon and space.
    EXPECT_EQ(query.UnmarshalJSON(text).Text(), "failed to unmarshal query: " + std::string(text));
    // Nothing was decoded, so the record keeps what it held.
    EXPECT_EQ(query.MarshalJSON().value(), R"({"kept":true})");
    EXPECT_THAT(query.ToMap(), SizeIs(1));
  }

  Query query = Decoded(R"({"kept":true})");
  // This text decodes as an object and fails one step later, so the prefix is "failed to parse"
  // and not "failed to unmarshal".
  EXPECT_EQ(query.UnmarshalJSON(R"({"a":{"in":[]}})").Text(),
            "failed to parse query: failed to parse operators: failed to create in object: in "
            "values must not be empty");
  // The raw object is in place; the parsed form is gone.
  EXPECT_EQ(query.MarshalJSON().value(), R"({"a":{"in":[]}})");
  EXPECT_THAT(query.ToMap(), IsEmpty());
}

// A profile holds its target query as a member, as the login reply does.
struct Profile {
  std::string Name;
  Query TargetQuery;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("name", &Profile::Name),
                      platform::json::Member("targetQuery", &Profile::TargetQuery)};
  }
};

TEST(QueryTest, IsAMemberOfRecords) {
  Profile profile;
  ASSERT_FALSE(platform::json::Unmarshal(R"({"name":"p","targetQuery":{"member":"x","n":{">":1}}})",
                                         profile));
  EXPECT_EQ(PlainAt(profile.TargetQuery.ToMap(), "member"), lq::Value("x"));
  EXPECT_EQ(platform::json::Marshal(profile).value(),
            R"({"name":"p","targetQuery":{"member":"x","n":{"\u003e":1}}})");

  // The profile is reused: the absent name keeps "p" from the first reading, while the explicit
  // null clears the query that was there.
  ASSERT_FALSE(platform::json::Unmarshal(R"({"targetQuery":null})", profile));
  EXPECT_FALSE(profile.TargetQuery.GetOriginalRequest().has_value());
  EXPECT_EQ(platform::json::Marshal(profile).value(), R"({"name":"p","targetQuery":null})");

  // As a member, the query reports the value in compact form: the input's space after the comma is
  // gone from the message.
  EXPECT_EQ(platform::json::Unmarshal(R"({"targetQuery": [1, "a"]})", profile).Text(),
            R"(failed to unmarshal query: [1,"a"])");
  EXPECT_EQ(platform::json::Unmarshal(R"({"targetQuery":{"a":{"not":{}}}})", profile).Text(),
            "failed to parse query: failed to parse operators: failed to create not object: no "
            "operators in not object");
}

bson::Element Named(std::string key, bson::Value value) {
  return {.key = std::move(key), .value = std::move(value)};
}

std::vector<std::uint8_t> Encoded(bson::Document document) {
  return bson::Encode(document).value();
}

TEST(QueryTest, DecodesBsonIntoPlainValues) {
  // Both "count" and the nested ">=" occur twice, which BSON permits but a map cannot hold, so the
  // reader has to choose one of them.
  const bson::Document document{{
      Named("count", std::int32_t{3}),
      Named("big", std::int64_t{1} << 40),
      Named("at", bson::DateTime{1'000}),
      Named("id", bson::ObjectID{}),
      Named("name", std::string("A, B")),
      Named("or",
            bson::Array{{bson::Document{{Named("group", std::string("G"))}}, bson::Document{}}}),
      Named("n", bson::Document{{Named(">=", std::int32_t{2}), Named(">=", 2.5)}}),
      Named("count", std::int32_t{4}),
  }};
  Query query;
  ASSERT_FALSE(query.UnmarshalBSON(Encoded(document)));
  const lq::Map& raw = *query.GetOriginalRequest();
  EXPECT_EQ(raw.at("count"), lq::Value(lq::Int32{4}));  // the later element counts
  EXPECT_EQ(raw.at("big"), lq::Value(lq::Int64{std::int64_t{1} << 40}));
  EXPECT_EQ(raw.at("at"), lq::Value(bson::DateTime{1'000}));
  EXPECT_EQ(raw.at("n"), lq::Value(lq::Map{{">=", 2.5}}));
  // Eight elements were written, but the two named "count" share one entry, which leaves seven.
  EXPECT_EQ(query.Length(), 7U);

  const lq::Conditions& parsed = query.ToMap();
  EXPECT_EQ(PlainAt(parsed, "name"), lq::Value("A, B"));
  const auto& alternatives = std::get<std::shared_ptr<const lq::OR>>(parsed.at("or"))->Queries;
  // The second alternative comes from an empty document. It has no conditions to fail and so
  // counts as matched.
  ASSERT_THAT(alternatives, SizeIs(2));
  EXPECT_EQ(PlainAt(alternatives[0].Raw, "group"), lq::Value("G"));
  EXPECT_TRUE(alternatives[1].AssumeMatched());
  EXPECT_THAT(std::get<lq::Operators>(parsed.at("n")),
              ElementsAre(lq::Operator(lq::GTE{.Value = 2.5})));

  // Written back in byte order of the keys.
  bson::Document sorted = bson::Decode(query.MarshalBSON().value()).value();
  // The order is at, big, count, id, n, name, or. "n" sorts before "name" as its prefix, which
  // puts "name" at index 5.
  ASSERT_THAT(sorted.elements, SizeIs(7));
  EXPECT_EQ(sorted.elements[0], Named("at", bson::DateTime{1'000}));
  EXPECT_EQ(sorted.elements[5], Named("name", std::string("A, B")));
}

TEST(QueryTest, RoundTripsBetweenJsonAndBson) {
  // The list mixes a number, text, null, a boolean and a nested object, so a kind lost on the way
  // through BSON shows when the raw maps are compared.
  const Query original =
      Decoded(R"({"dn":"CN=A","list":[1,"x",null,true,{"k":[]}],"or":[{"n":{"<":-1.5}}]})");
  Query copy;
  ASSERT_FALSE(copy.UnmarshalBSON(original.MarshalBSON().value()));
  EXPECT_EQ(copy.GetOriginalRequest(), original.GetOriginalRequest());
  EXPECT_EQ(copy.MarshalJSON().value(), original.MarshalJSON().value());
}

TEST(QueryTest, RefusesBadBson) {
  Query query;
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'b', 's', 'o', 'n'};
  EXPECT_EQ(query.UnmarshalBSON(garbage).Text(), "failed to unmarshal query from bson: not bson");
  EXPECT_EQ(
      query.UnmarshalBSON(Encoded({{Named("a", bson::Document{{Named("in", bson::Array{})}})}}))
          .Text(),
      "failed to parse query from bson: failed to parse operators: failed to create in "
      "object: in values must not be empty");
  EXPECT_TRUE(query.GetOriginalRequest().has_value());
  EXPECT_THAT(query.ToMap(), IsEmpty());
}

TEST(QueryTest, MutatedInputsDecodeOrSayWhyNot) {
  // The seed holds an escaped comma in a DN, nested operators, a time and a pattern, so that small
  // edits reach many branches of the parser. In JSON `\\` is one backslash, giving the DN `CN=A\,
  // B`.
  const Query seed =
      Decoded(R"({"dn":"CN=A\\, B","or":[{"memberDN":"cn=m"},{"x":{"not":{"in":[1,"a"]}}}],)"
              R"("updatedAt":{">=":"2024-01-02T03:04:05Z"},"r":{"regex":{"pattern":"^a"}}})");
  const std::vector<std::uint8_t> bson_seed = seed.MarshalBSON().value();
  const std::string json_seed = seed.MarshalJSON().value();
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20'260'103);
  for (int round = 0; round < 1'500; ++round) {
    std::vector<std::uint8_t> bytes = bson_seed;
    std::string text = json_seed;
    // One to three edits hit both forms. The BSON byte may take any value from 0 to 255, the JSON
    // character stays within ASCII.
    for (std::size_t edits = 1 + random() % 3; edits > 0; --edits) {
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      text[random() % text.size()] = static_cast<char>(random() % 128);
    }
    // The same query takes the BSON and then the JSON, so the second read also runs over whatever
    // state the first one left. A successful read needs no further check here.
    Query query;
    if (const platform::Error error = query.UnmarshalBSON(bytes)) {
      EXPECT_TRUE(error.Text().starts_with("failed to ")) << error.Text();
    }
    if (const platform::Error error = query.UnmarshalJSON(text)) {
      EXPECT_TRUE(error.Text().starts_with("failed to ")) << error.Text();
    }
  }
}

}  // namespace
}  // namespace korva::server::core::query
