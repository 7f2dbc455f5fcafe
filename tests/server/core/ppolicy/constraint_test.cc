/*
 * Exercises the password rules, the violations they report and the generator settings derived from
 * them. A Constraint is a set of independent rules, each off at its zero value, and a check
 * returns the broken ones in a fixed order with the setting and, where there is one, the measured
 * value. ValidateStrict applies the full set, while Validate narrows it for administrators.
 * GetPassword turns the same Constraint into generator settings when a positive length is set. The
 * JSON checks fix the key names and their order, which GetJsonTagName has to match.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/ppolicy/constraint.h"

namespace korva::server::core::ppolicy {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Document = platform::json::Document;

// The names of the violations, in order.
std::vector<std::string> Names(const std::vector<Violation>& violations) {
  std::vector<std::string> names;
  for (const Violation& violation : violations) {
    names.push_back(violation.Name);
  }
  return names;
}

// The user name "a" and the old password, equal to the new one, would break the name and reuse
// rules if these were on. The invalid UTF-8 bytes must pass too.
TEST(PpolicyConstraintTest, ZeroRuleReportsNothingAndHasNoGenerator) {
  const Constraint rule;
  for (const char* password : {"", "a", "{", "\xff\xfe", "Pässwörd1!"}) {
    EXPECT_THAT(rule.ValidateStrict(password, "a", password), IsEmpty()) << password;
  }
  EXPECT_FALSE(rule.GetPassword().has_value());
}

TEST(PpolicyConstraintTest, StrictCheckReportsEachBrokenRuleInOrder) {
  struct Case {
    const char* label;
    Constraint rule;
    std::string password;
    std::string user_name;
    std::string old_password;
    // The expected violation names in report order; an empty list means the password passes.
    std::vector<std::string> names;
  };
  // Lengths are in bytes: "éééé" is 8 bytes and breaks a limit of 6, while "ééé" is exactly 6 and
  // fits. An empty prohibited text, user name or old password is ignored; otherwise an empty
  // prohibited text would match every password. Prohibited texts and the old password are compared
  // with case, the user name without, beyond ASCII as well. Limits of zero or less are off.
  const std::vector<Case> cases = {
      {"lengths count bytes", {.MaxLength = 6}, "éééé", "", "", {"maxLength"}},
      {"six bytes fit", {.MaxLength = 6}, "ééé", "", "", {}},
      {"letters outside ASCII are in no class",
       {.AlphabetCount = 1},
       "éàü",
       "",
       "",
       {"alphabetCount"}},
      {"empty prohibited text", {.ProhibitedString = {""}}, "anything", "", "", {}},
      {"prohibited text, case counts",
       {.ProhibitedString = {"", "Pass"}},
       "myPass",
       "",
       "",
       {"prohibitedString"}},
      {"prohibited text in other case", {.ProhibitedString = {"pass"}}, "myPass", "", "", {}},
      {"empty user name", {.NotContainName = true}, "john", "", "", {}},
      {"user name in other case",
       {.NotContainName = true},
       "xxJoHnxx",
       "jOhN",
       "",
       {"notContainName"}},
      {"user name outside ASCII",
       {.NotContainName = true},
       "1ÄLICE2",
       "älice",
       "",
       {"notContainName"}},
      {"name rule off", {}, "john", "john", "", {}},
      {"empty old password", {.NotSameOldPassword = true}, "", "", "", {}},
      {"same old password",
       {.NotSameOldPassword = true},
       "secret",
       "",
       "secret",
       {"notSameOldPassword"}},
      {"old password in other case", {.NotSameOldPassword = true}, "Secret", "", "secret", {}},
      {"minLength before digitCount",
       {.MinLength = 8, .DigitCount = 1},
       "abcde",
       "",
       "",
       {"minLength", "digitCount"}},
      {"complexity of three is enough", {.ComplexityCount = 3}, "aB1", "", "", {}},
      {"negative settings switch rules off",
       {.MaxLength = -1, .MinLength = -1, .UpperCount = -5},
       "",
       "",
       "",
       {}},
      {"every rule at once",
       {.MaxLength = 2,
        .MinLength = 4,
        .AlphabetCount = 4,
        .UpperCount = 1,
        .LowerCount = 4,
        .SymbolCount = 1,
        .DigitCount = 1,
        .ComplexityCount = 2,
        .ProhibitedString = {"bo"},
        .NotContainName = true,
        .NotSameOldPassword = true},
       "bob",
       "BOB",
       "bob",
       {"maxLength", "minLength", "prohibitedString", "alphabetCount", "upperCount", "lowerCount",
        "symbolCount", "digitCount", "complexityCount", "notContainName", "notSameOldPassword"}},
  };
  for (const Case& c : cases) {
    // In the last case "bob" has 3 bytes, over the maximum of 2 and under the minimum of 4. It
    // contains "bo", has 3 letters where 4 are wanted, and no upper-case letter, symbol or digit.
    // Its single class is below 2, it matches "BOB" when case is ignored, and it equals the old
    // password. So all eleven rules report, which fixes the complete order.
    EXPECT_EQ(Names(c.rule.ValidateStrict(c.password, c.user_name, c.old_password)), c.names)
        << c.label;
  }
}

TEST(PpolicyConstraintTest, ViolationsCarrySettingAndActual) {
  const Constraint rule{.MaxLength = 6,
                        .AlphabetCount = 1,
                        .SymbolCount = 2,
                        .ComplexityCount = 4,
                        .ProhibitedString = {"x", "é"}};
  // This is 9 bytes: four two-byte letters and "!". Only "!" falls in a class, so there are 0
  // letters, 1 symbol and a complexity of 1.
  const std::vector<Violation> violations = rule.ValidateStrict("éééé!", "", "");
  ASSERT_THAT(Names(violations), ElementsAre("maxLength", "prohibitedString", "alphabetCount",
                                             "symbolCount", "complexityCount"));
  EXPECT_EQ(violations[0].Constraint, 6);
  EXPECT_EQ(violations[0].Actual, 9);
  // The violation carries the whole prohibited list, not just the text that matched.
  EXPECT_EQ(violations[1].Constraint, Document({"x", "é"}));
  // A prohibited text has no measured value, so Actual stays null.
  EXPECT_TRUE(violations[1].Actual.is_null());
  EXPECT_EQ(violations[2].Actual, 0);
  EXPECT_EQ(violations[3].Actual, 1);
  EXPECT_EQ(violations[4].Actual, 1);
}

// For an administrator the character class, complexity, user name and old password rules are
// skipped, even though this password breaks all of those that are set.
TEST(PpolicyConstraintTest, AdministratorsAreHeldToLengthsAndProhibitedTextsOnly) {
  const Constraint rule{.MinLength = 10,
                        .UpperCount = 1,
                        .DigitCount = 1,
                        .ComplexityCount = 4,
                        .ProhibitedString = {"admin"},
                        .NotContainName = true,
                        .NotSameOldPassword = true};
  const ConstraintParameter parameter{
      .Password = "admin", .UserName = "admin", .OldPassword = "admin", .ByAdmin = true};
  EXPECT_THAT(Names(rule.Validate(parameter)), ElementsAre("minLength", "prohibitedString"));
  ConstraintParameter by_user = parameter;
  // Only the flag changes, so the five added violations come from it alone: "admin" has no
  // upper-case letter or digit, one class out of four, and equals both the user name and the old
  // password.
  by_user.ByAdmin = false;
  EXPECT_THAT(Names(rule.Validate(by_user)),
              ElementsAre("minLength", "prohibitedString", "upperCount", "digitCount",
                          "complexityCount", "notContainName", "notSameOldPassword"));
}

TEST(PpolicyConstraintTest, ViolationTexts) {
  // The name of the violation picks the wording. The two yes-or-no rules give "required",
  // prohibitedString lists its texts, and other names give the setting and the actual value, with
  // null shown as <nil>. List entries are joined by one space and not quoted, so the empty entry
  // between "abc" and "x y" shows up as two spaces.
  const std::vector<std::pair<Violation, std::string>> cases = {
      {{.Name = "minLength", .Constraint = 8, .Actual = 5}, "minLength is 8 but actual 5."},
      {{.Name = "maxLength", .Constraint = 6, .Actual = 8}, "maxLength is 6 but actual 8."},
      {{.Name = "notContainName", .Constraint = true}, "required notContainName."},
      {{.Name = "notSameOldPassword", .Constraint = true}, "required notSameOldPassword."},
      {{.Name = "prohibitedString", .Constraint = {"abc", "", "x y"}},
       "prohibited string [abc  x y]."},
      {{.Name = "prohibitedString", .Constraint = Document::array()}, "prohibited string []."},
      {{.Name = "other", .Constraint = "text", .Actual = nullptr},
       "other is text but actual <nil>."},
  };
  for (const auto& [violation, text] : cases) {
    EXPECT_EQ(violation.String(), text);
  }
  // The text of a broken rule, as the checks make it, names the whole prohibited list.
  const Constraint rule{.ProhibitedString = {"a", "b"}};
  EXPECT_EQ(rule.ValidateBasic("b").at(0).String(), "prohibited string [a b].");
}

TEST(PpolicyConstraintTest, ComplexityCountsTheFourClasses) {
  // The classes are upper case, lower case, digits and symbols, all ASCII. Repeats do not add, so
  // "aaaa" is 1. Space, the control character 0x7f and bytes outside ASCII belong to no class,
  // which is why "Zz9 \x7f" is 3 and not 4.
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},      {"é€", 0},       {" ", 0},    {"a", 1},
      {"aaaa", 1},  {"aA", 2},       {"aA1", 3},  {"aA1~", 4},
      {"`{|}~", 1}, {"Zz9 \x7f", 3}, {"\xff", 0}, {"!\"#$%&'()*+,-./:;<=>?@[\\]^_", 1},
  };
  for (const auto& [password, complexity] : cases) {
    EXPECT_EQ(Complexity(password), complexity) << password;
  }
}

TEST(PpolicyConstraintTest, ClassCountsCoverExactlyTheAsciiClasses) {
  std::string printable;
  // '~' is 126, so the loop ends with c at 127, which still fits a signed char.
  for (char c = ' '; c <= '~'; ++c) {
    printable.push_back(c);
  }
  // Limits far above any possible count break every class rule, so each violation reveals its
  // count in Actual.
  const Constraint rule{.AlphabetCount = 1000,
                        .UpperCount = 1000,
                        .LowerCount = 1000,
                        .SymbolCount = 1000,
                        .DigitCount = 1000};
  // The 95 printable characters are 52 letters, 10 digits, 32 symbols and the space. The space,
  // the "é" and the tab must not raise any count.
  const std::vector<Violation> violations = rule.ValidateStrict(printable + "é\t", "", "");
  ASSERT_THAT(Names(violations), ElementsAre("alphabetCount", "upperCount", "lowerCount",
                                             "symbolCount", "digitCount"));
  EXPECT_EQ(violations[0].Actual, 52);
  EXPECT_EQ(violations[1].Actual, 26);
  EXPECT_EQ(violations[2].Actual, 26);
  EXPECT_EQ(violations[3].Actual, 32);
  EXPECT_EQ(violations[4].Actual, 10);
}

TEST(PpolicyConstraintTest, HelpersOnTheirOwn) {
  EXPECT_TRUE(NotContainProhibited("password", {}));
  // The empty entry is passed over and "x" does not occur, so nothing is found.
  EXPECT_TRUE(NotContainProhibited("password", {"", "x"}));
  EXPECT_FALSE(NotContainProhibited("password", {"x", "word"}));
  // The arguments are the password, then the user name, and false means the name was found. Here
  // the Greek capitals match the lower-case name.
  EXPECT_FALSE(NotContainName("xΣΑΣy", "σασ"));
  EXPECT_FALSE(NotContainName("ÀB", "àb"));
  // The search goes one way: a password that is only the start of a longer name does not contain
  // it.
  EXPECT_TRUE(NotContainName("john", "johnny"));
  // Bytes that are not UTF-8 are compared as U+FFFD, never read past the text.
  EXPECT_FALSE(
      NotContainName("a\xff"
                     "b",
                     "\xfe"
                     "B"));
}

TEST(PpolicyConstraintTest, JsonForm) {
  // The rule settings are written even when zero, false or empty, and the absent list becomes []
  // rather than null. The two generator settings are left out while they are unset.
  EXPECT_EQ(platform::json::Marshal(Constraint{}).value(),
            R"({"maxLength":0,"minLength":0,"alphabetCount":0,"upperCount":0,"lowerCount":0,)"
            R"("symbolCount":0,"digitCount":0,"complexityCount":0,"prohibitedString":[],)"
            R"("notContainName":false,"notSameOldPassword":false})");
  const Constraint generating{.PwdgenLength = -1, .PwdgenProhibited = {"<"}};
  EXPECT_THAT(platform::json::Marshal(generating).value(),
              ::testing::EndsWith(R"("pwdgenLength":-1,"pwdgenProhibited":["\u003c"]})"));

  Constraint read;
  // Keys are matched without regard to case, the unknown "x" is ignored, and settings not named
  // keep their zero value.
  ASSERT_FALSE(platform::json::Unmarshal(
      R"({"MINLENGTH":8,"prohibitedString":["a"],"notContainName":true,"pwdgenLength":12,"x":1})",
      read));
  EXPECT_EQ(read.MinLength, 8);
  EXPECT_EQ(read.ProhibitedString, std::vector<std::string>{"a"});
  EXPECT_TRUE(read.NotContainName);
  EXPECT_EQ(read.PwdgenLength, 12);
  EXPECT_EQ(read.MaxLength, 0);

  // Values are not converted between types: a quoted number, a fraction, a text for a list, a
  // number for a flag and an array for the object are all refused.
  for (const char* wrong : {R"({"minLength":"8"})", R"({"minLength":8.5})",
                            R"({"prohibitedString":"a"})", R"({"notContainName":1})", "[]"}) {
    Constraint target;
    EXPECT_TRUE(platform::json::Unmarshal(wrong, target)) << wrong;
  }

  // The second violation has no Actual, and its "actual" key is left out rather than written as
  // null.
  const std::vector<Violation> violations = {{.Name = "minLength", .Constraint = 8, .Actual = 5},
                                             {.Name = "notContainName", .Constraint = true}};
  EXPECT_EQ(platform::json::Marshal(violations).value(),
            R"([{"name":"minLength","constraint":8,"actual":5},)"
            R"({"name":"notContainName","constraint":true}])");
}

TEST(PpolicyConstraintTest, JsonTagNamesAreTheDeclaredKeysInOrder) {
  const std::vector<std::string> members = {
      "MaxLength",          "MinLength",    "AlphabetCount",   "UpperCount",       "LowerCount",
      "SymbolCount",        "DigitCount",   "ComplexityCount", "ProhibitedString", "NotContainName",
      "NotSameOldPassword", "PwdgenLength", "PwdgenProhibited"};
  // Both generator settings need a value here, or their keys would be missing and the lists below
  // would differ in length.
  const Constraint full{.PwdgenLength = 1, .PwdgenProhibited = {"x"}};
  const auto written = platform::json::Parse(platform::json::Marshal(full).value()).value();
  std::vector<std::string> keys;
  // The expected keys are not in alphabetical order, so the comparison relies on the parsed
  // document keeping them as written.
  for (const auto& [key, value] : written.items()) {
    keys.push_back(key);
  }
  std::vector<std::string> tags;
  for (const std::string& member : members) {
    tags.emplace_back(Constraint::GetJsonTagName(member));
  }
  EXPECT_EQ(tags, keys);
  // The lookup takes the C++ member name with its exact case, not the JSON key, and answers an
  // unknown name with empty text.
  EXPECT_EQ(Constraint::GetJsonTagName("minLength"), "");
  EXPECT_EQ(Constraint::GetJsonTagName("Unknown"), "");
}

TEST(PpolicyConstraintTest, GeneratorSettingsFallBackOnProhibitedStrings) {
  // The generator's own list replaces ProhibitedString and is not merged with it: "a" is gone from
  // the result. Without an own list, as in the fallback below, ProhibitedString is used.
  const Constraint own{.ProhibitedString = {"a"}, .PwdgenLength = 12, .PwdgenProhibited = {"b"}};
  ASSERT_TRUE(own.GetPassword().has_value());
  EXPECT_EQ(own.GetPassword()->Length, 12);
  EXPECT_EQ(own.GetPassword()->ProhibitedString, std::vector<std::string>{"b"});
  const Constraint fallback{.ProhibitedString = {"a"}, .PwdgenLength = 12};
  EXPECT_EQ(fallback.GetPassword()->ProhibitedString, std::vector<std::string>{"a"});
  EXPECT_EQ(Constraint{.PwdgenLength = 3}.GetPassword()->ProhibitedString,
            std::vector<std::string>{});
  // A negative length counts as unset, just like zero, so there is no generator.
  EXPECT_FALSE(Constraint{.PwdgenLength = -3}.GetPassword().has_value());
}

}  // namespace
}  // namespace korva::server::core::ppolicy
