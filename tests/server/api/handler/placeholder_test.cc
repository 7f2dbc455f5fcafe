/*
 * Checks the two placeholder patterns: the general one stops at the first closing brace, and the
 * comma one matches its whole word in any letter case.
 */
#include "server/api/handler/placeholder.h"

#include <gtest/gtest.h>

#include <string>

#include "server/api/csv/comma.h"

namespace korva::server::api {
namespace {

TEST(PlaceholderPatternTest, FindsTheShortestPlaceholder) {
  const re2::RE2& pattern = handler::PlaceholderPattern();
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  std::string found;
  EXPECT_TRUE(
      re2::RE2::PartialMatch("a %{first} b %{second}", "(" + pattern.pattern() + ")", &found));
  EXPECT_EQ(found, "%{first}");
  EXPECT_TRUE(re2::RE2::PartialMatch("%{}", pattern));
  EXPECT_FALSE(re2::RE2::PartialMatch("%name} {x}", pattern));
}

TEST(PlaceholderPatternTest, TheCommaPlaceholderIgnoresLetterCase) {
  const re2::RE2& pattern = csv::CommaPlaceholder();
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  std::string text = "a%{comma}b%{COMMA}c%{Comma}d%{commas}";
  // GlobalReplace returns the number of replacements; "%{commas}" is not counted.
  EXPECT_EQ(re2::RE2::GlobalReplace(&text, pattern, ","), 3);
  EXPECT_EQ(text, "a,b,c,d%{commas}");
}

}  // namespace
}  // namespace korva::server::api
