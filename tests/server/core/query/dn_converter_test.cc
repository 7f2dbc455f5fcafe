/*
 * Follows directory names through queries, from the converter on its own to whole queries in JSON
 * and BSON. The converter claims a key and normalises its text. A Query applies it while parsing
 * but also keeps the request as received, so ToMap shows normalised names and the Marshal methods
 * give back the original spelling. A name that cannot be read fails the whole query, with an error
 * that gains a prefix at each level.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bson/codec.h"
#include "platform/json/record.h"
#include "server/core/query/dn_converter.h"
#include "server/core/query/query.h"
#include "server/lib/dn/dn.h"

namespace korva::server::core::query {
namespace {

namespace bson = platform::bson;
namespace lq = lib::query;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// at throws for a missing key and std::get for a condition that is not a plain value, so either
// mistake fails the test.
const lq::Value& PlainAt(const lq::Conditions& conditions, const std::string& key) {
  return std::get<lq::Value>(conditions.at(key));
}

// Takes the expected text from the name reader itself. The name must be one that Normalize
// refuses, because the error is used without a check.
std::string ReaderMessage(std::string_view name) { return lib::dn::Normalize(name).error().Text(); }

TEST(DNConverterTest, ClaimsExactlyTheThreeNameKeys) {
  const DNConverter& converter = DNConverter::Shared();
  for (const std::string_view key : {"dn", "groupDN", "memberDN"}) {
    EXPECT_TRUE(converter.Match(key)) << key;
  }
  // Matching is exact: another case, a trailing space or an empty key is not claimed.
  for (const std::string_view key : {"DN", "groupdn", "memberDn", "dn ", "", "userDN"}) {
    EXPECT_FALSE(converter.Match(key)) << key;
  }
  // Attribute types become lower case and the semicolon a comma, while the values "A" and "B" keep
  // their case.
  EXPECT_EQ(converter.ConvertValue("CN=A;OU=B").value(), lq::Value("cn=A,ou=B"));
  // Blank text is not an error but turns into an empty name.
  EXPECT_EQ(converter.ConvertValue(" \t ").value(), lq::Value(""));
  EXPECT_EQ(converter.ConvertValue("cn=<a>").error().Text(),
            "failed to parse as DN: " + ReaderMessage("cn=<a>"));
}

TEST(DNConverterTest, QueriesNormaliseNamesOnlyInTheParsedFormAndOnlyUnderTheirKeys) {
  Query query;
  ASSERT_FALSE(query.UnmarshalJSON(R"({
      "z": 1, "dn": "CN=Smith\\, John+UID=js, OU=Sales", "groupDN": "CN=G,DC=x",
      "DN": "CN=Upper", "a": {"eq": "CN=B, DC=x"},
      "or": [{"memberDN": "CN=M, DC=x"}, {"dn": 5}, {"dn": "  "}]})"));
  const lq::Conditions& parsed = query.ToMap();
  // The escaped comma stays part of the value and the "+" pair stays together; only the space
  // after the separating comma goes.
  EXPECT_EQ(PlainAt(parsed, "dn"), lq::Value("cn=Smith\\, John+uid=js,ou=Sales"));
  EXPECT_EQ(PlainAt(parsed, "groupDN"), lq::Value("cn=G,dc=x"));
  EXPECT_EQ(PlainAt(parsed, "DN"), lq::Value("CN=Upper"));
  // A name inside an operator object is compared as written.
  EXPECT_THAT(std::get<lq::Operators>(parsed.at("a")),
              ElementsAre(lq::Operator(lq::Equal{.Value = "CN=B, DC=x"})));
  const auto& alternatives = std::get<std::shared_ptr<const lq::OR>>(parsed.at("or"))->Queries;
  ASSERT_THAT(alternatives, SizeIs(3));
  EXPECT_EQ(PlainAt(alternatives[0].Raw, "memberDN"), lq::Value("cn=M,dc=x"));
  // Only text is converted, so a number under "dn" passes through unchanged.
  EXPECT_EQ(PlainAt(alternatives[1].Raw, "dn"), lq::Value(5.0));
  // The blank name is empty in the parsed form, though written back below with its two spaces.
  EXPECT_EQ(PlainAt(alternatives[2].Raw, "dn"), lq::Value(""));

  // Written back as received, upper-case types and blanks included.
  EXPECT_EQ(query.MarshalJSON().value(),
            R"({"DN":"CN=Upper","a":{"eq":"CN=B, DC=x"},)"
            R"("dn":"CN=Smith\\, John+UID=js, OU=Sales","groupDN":"CN=G,DC=x",)"
            R"("or":[{"memberDN":"CN=M, DC=x"},{"dn":5},{"dn":"  "}],"z":1})");
  Query copy;
  // BSON carries the request as received, and reading it parses and normalises again, so the copy
  // agrees in both forms.
  ASSERT_FALSE(copy.UnmarshalBSON(query.MarshalBSON().value()));
  EXPECT_EQ(PlainAt(copy.ToMap(), "groupDN"), lq::Value("cn=G,dc=x"));
  EXPECT_EQ(copy.GetOriginalRequest(), query.GetOriginalRequest());
}

TEST(DNConverterTest, ANameThatDoesNotReadFailsTheWholeQuery) {
  Query query;
  EXPECT_EQ(query.UnmarshalJSON(R"({"dn":"cn"})").Text(),
            "failed to parse query: failed to convert value: failed to parse as DN: " +
                ReaderMessage("cn"));
  // After a failed read the request is still kept as received, while the parsed conditions are
  // empty. Callers have to check the error, since an empty map alone does not show it.
  EXPECT_EQ(query.MarshalJSON().value(), R"({"dn":"cn"})");
  EXPECT_THAT(query.ToMap(), IsEmpty());

  // A failure inside "or" adds its own level to the message, between the query and the value.
  EXPECT_EQ(query.UnmarshalJSON(R"({"or":[{"memberDN":",cn=a"}]})").Text(),
            "failed to parse query: failed to parse query in or values: failed to convert value: "
            "failed to parse as DN: " +
                ReaderMessage(",cn=a"));

  const bson::Document document{{{.key = "groupDN", .value = std::string("cn=<a>")}}};
  // Reading from BSON runs the same conversion, and only the outermost prefix tells it from JSON.
  EXPECT_EQ(query.UnmarshalBSON(bson::Encode(document).value()).Text(),
            "failed to parse query from bson: failed to convert value: failed to parse as DN: " +
                ReaderMessage("cn=<a>"));
}

}  // namespace
}  // namespace korva::server::core::query
