/*
 * Checks the constant tables behind the directory client: attribute syntaxes by OID, the numeric
 * OID pattern, the replacers that produce filter text, and a few short lists. No directory is
 * started and the tests share no state. Sampled entries are compared in full and the table sizes
 * are pinned, so adding or removing an entry means updating the numbers here.
 */
#include "server/lib/ldap/tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <re2/re2.h>

#include "platform/ldap/filter.h"
#include "server/lib/ldap/oid/syntax.h"
#include "server/lib/ldap/openldap/numeric_oid.h"

namespace korva::server::lib::ldap {
namespace {

using std::string_view_literals::operator""sv;
using ::testing::ElementsAre;

TEST(SyntaxTableTest, HoldsTheSixtyThreeSyntaxes) {
  const auto& syntaxes = oid::Syntaxes();
  ASSERT_EQ(syntaxes.size(), 63U);
  const struct {
    std::string oid;
    oid::Syntax syntax;
  } rows[] = {
      {"1.3.6.1.4.1.1466.115.121.1.1", {"ACI Item", false, oid::kUnknown}},
      {"1.3.6.1.4.1.1466.115.121.1.5", {"Binary", false, oid::kByte}},
      {"1.3.6.1.4.1.1466.115.121.1.7", {"Boolean", true, oid::kBoolean}},
      {"1.3.6.1.4.1.1466.115.121.1.12", {"DN", true, oid::kString}},
      {"1.3.6.1.4.1.1466.115.121.1.24", {"Generalized Time", true, oid::kDatetime}},
      {"1.3.6.1.4.1.1466.115.121.1.27", {"INTEGER", true, oid::kNumber}},
      {"1.3.6.1.4.1.1466.115.121.1.53", {"UTC Time", true, oid::kDatetime}},
      {"1.3.6.1.4.1.1466.115.121.1.58", {"Substring Assertion", true, oid::kString}},
      {"1.2.840.113549.1.8.1.1", {"PKCS-8", false, oid::kUnknown}},
      {"1.3.6.1.1.16.1", {"UUID", true, oid::kString}},
      {"1.3.6.1.4.1.4203.666.11.2.1", {"Change Sequence Number", true, oid::kString}},
  };
  for (const auto& row : rows) {
    // Asserted before the lookup so that a missing OID is reported by name.
    ASSERT_TRUE(syntaxes.contains(row.oid)) << row.oid;
    EXPECT_EQ(syntaxes.at(row.oid), row.syntax) << row.oid;
  }
  std::map<std::string, int> kinds;
  int unreadable = 0;
  for (const auto& [identifier, syntax] : syntaxes) {
    ++kinds[syntax.Type];
    unreadable += syntax.HumanReadable ? 0 : 1;
    // A syntax is human readable exactly when its type is neither unknown nor byte, and this is
    // checked for the whole table, not just for the samples.
    EXPECT_EQ(syntax.HumanReadable, syntax.Type != oid::kUnknown && syntax.Type != oid::kByte)
        << syntax.Name;
  }
  // The 12 are the 3 byte and 9 unknown syntaxes counted below; with the 51 readable ones they add
  // up to 63.
  EXPECT_EQ(unreadable, 12);
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"boolean", 1},
                                               {"byte", 3},
                                               {"datetime", 2},
                                               {"number", 1},
                                               {"string", 47},
                                               {"unknown", 9}}));
}

TEST(NumericOIDPatternTest, MatchesDottedIdentifiersOfTwoNumbersOrMore) {
  const re2::RE2& pattern = openldap::NumericOIDPattern();
  for (const std::string text : {"2.5", "2.5.4.3", "1.3.6.1.4.1.1466.115.121.1.15"}) {
    EXPECT_TRUE(re2::RE2::FullMatch(text, pattern)) << text;
  }
  // FullMatch has to consume the whole text, so a leading space or a trailing dot is enough to
  // fail.
  for (const std::string text : {"2", "cn", "2.5.", ".2.5", "2..5", "2.5.4.x", " 2.5"}) {
    EXPECT_FALSE(re2::RE2::FullMatch(text, pattern)) << text;
  }
}

TEST(FilterReplacersTest, TurnPatternTextIntoFilterText) {
  // Replaced text is not scanned again: "*" becomes "\2a", and that new backslash is not turned
  // into "\5c". The sv suffix keeps the NUL characters, at which a view made from a plain literal
  // would end. For wildcards the longer sources win, so ".." gives one star where two single dots
  // would give two.
  const struct {
    const platform::Replacer* replacer;
    std::string_view in, out;
  } cases[] = {
      {&platform::ldap::FilterValueEscaper(), "a*(b)\\c\0"sv, R"(a\2a\28b\29\5cc\00)"},
      {&PatternToFilterReplacer(), R"(\(a\)\*\\)", R"(\28a\29\2a\5c)"},
      {&PatternToFilterReplacer(), R"(\[\]\.\?\+\^\$)", "[].?+^$"},
      {&PatternToFilterReplacer(), "\0\\d"sv, R"(\00\d)"},  // other escapes stay
      {&WildcardReplacer(), "a.*?b.*+c.*d.+e", "a*b*c*d*e"},
      {&WildcardReplacer(), "x....y", "x**y"},  // "..." first, then "."
      {&WildcardReplacer(), "a..b.c", "a*b*c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.replacer->Replace(c.in), c.out) << c.in;
  }
  // The totals agree with the distinct sources in the rows: twelve for pattern text, the NUL
  // included, and seven for wildcards, from ".*?" down to the single dot.
  EXPECT_EQ(PatternToFilterReplacer().Pairs().size(), 12U);
  EXPECT_EQ(WildcardReplacer().Pairs().size(), 7U);
}

TEST(ClientTablesTest, HoldTheFixedListsAndTheTimeLayout) {
  EXPECT_THAT(UnexposedAttributes(), ElementsAre("userPassword"));
  // ElementsAre compares the order as well as the contents, so a reordered list fails too.
  EXPECT_THAT(RetryableResultCodes(), ElementsAre(3, 11, 51, 52, 81, 85, 91, 94, 200));
  EXPECT_THAT(ExistenceCheckAttributes(), ElementsAre(""));

  core::entry::OperationalAttribute attributes;
  // The option has to make Set read a time without a fraction: "20240102030405Z" is 03:04:05 UTC
  // on 2 January 2024, and it lands in CreateTimestamp.
  attributes.Set("whenCreated", "20240102030405Z", TimeLayoutOption());
  ASSERT_TRUE(attributes.CreateTimestamp.has_value());
  EXPECT_EQ(attributes.CreateTimestamp->ToRFC3339().value(), "2024-01-02T03:04:05Z");
}

}  // namespace
}  // namespace korva::server::lib::ldap
