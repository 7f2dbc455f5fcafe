/*
 * Checks how a password policy profile chooses its users: the DN has to end in the target base and
 * the target query has to hold. Profiles are read from JSON, which also parses the query, and then
 * matched against users built in memory. A query given as null sets no condition, while one that
 * was never read matches nobody and logs a warning.
 */
#include "server/core/setting/profile/ldap_ppolicy_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/json/record.h"
#include "tests/support/captured_log.h"

namespace korva::server::core::setting::profile {
namespace {

namespace json = platform::json;

// Stores the DN exactly as written; the cases on spaces and letter case depend on that.
entry::User UserAt(std::string dn, bool excluded = false) {
  entry::User user;
  user.Base.DN = std::move(dn);
  user.Base.Exclusion = excluded;
  return user;
}

LDAPPPolicySetting Read(std::string_view text) {
  LDAPPPolicySetting profile;
  const platform::Error error = json::Unmarshal(text, profile);
  EXPECT_FALSE(error) << error.Text();
  return profile;
}

TEST(LDAPPPolicySettingTest, ReadsAndWritesAPlainObject) {
  const LDAPPPolicySetting profile = Read(
      R"({"id":"p1","name":"staff","rule":{"minLength":8,"prohibitedString":["abc"]},)"
      R"("targetBase":"ou=People,dc=x","targetQuery":{"dn":"UID=A, OU=People,DC=x"},"extra":1})");
  EXPECT_EQ(profile.Rule.MinLength, 8);
  // The parsed form has a normalised DN: attribute types in lower case, the space after the comma
  // gone, the value "A" unchanged. The writing below still shows the query as entered.
  EXPECT_EQ(profile.TargetQuery.ToMap().at("dn"),
            lib::query::Condition(lib::query::Value(std::string("uid=A,ou=People,dc=x"))));
  EXPECT_EQ(json::Marshal(profile).value(),
            R"({"id":"p1","name":"staff","rule":{"maxLength":0,"minLength":8,"alphabetCount":0,)"
            R"("upperCount":0,"lowerCount":0,"symbolCount":0,"digitCount":0,"complexityCount":0,)"
            R"("prohibitedString":["abc"],"notContainName":false,"notSameOldPassword":false},)"
            R"("targetBase":"ou=People,dc=x","targetQuery":{"dn":"UID=A, OU=People,DC=x"}})");

  LDAPPPolicySetting refused;
  EXPECT_EQ(json::Unmarshal(R"({"targetQuery":{"dn":"cn"}})", refused).Text(),
            "failed to parse query: failed to convert value: failed to parse as DN: DN ended "
            "with incomplete type, value pair");
}

TEST(LDAPPPolicySettingTest, CoversUsersUnderTheBaseThatSatisfyTheQuery) {
  const LDAPPPolicySetting profile =
      Read(R"({"targetBase":"ou=People,dc=x","targetQuery":{"exclusion":false}})");
  // The base is compared as a plain suffix. "uid=a,xou=People,dc=x" ends in "ou=People,dc=x" and
  // so matches, though its second part is another attribute.
  EXPECT_TRUE(profile.Match(UserAt("uid=a,ou=People,dc=x")));
  EXPECT_FALSE(profile.Match(UserAt("uid=a,ou=People,dc=x", true)));
  EXPECT_FALSE(profile.Match(UserAt("uid=a,ou=Staff,dc=x")));
  EXPECT_FALSE(profile.Match(UserAt("uid=a,ou=people,dc=x"))) << "letter case counts";
  EXPECT_FALSE(profile.Match(UserAt("uid=a, ou=People, dc=x"))) << "names are not normalised";
  EXPECT_TRUE(profile.Match(UserAt("uid=a,xou=People,dc=x"))) << "no boundary is required";

  // Every DN ends in the empty text and null brings no condition, so even an empty DN and an
  // excluded user are covered.
  const LDAPPPolicySetting everyone = Read(R"({"targetBase":"","targetQuery":null})");
  EXPECT_TRUE(everyone.Match(UserAt("")));
  EXPECT_TRUE(everyone.Match(UserAt("cn=anyone", true)));
}

TEST(LDAPPPolicySettingTest, ATargetQueryNeverReadCoversNobody) {
  // The capture has to be in place before the first Match, which writes the warning.
  support::CapturedLog log;
  for (const LDAPPPolicySetting& profile :
       {LDAPPPolicySetting{.ID = "built"}, Read(R"({"id":"absent","targetBase":"dc=x"})")}) {
    EXPECT_FALSE(profile.Match(UserAt("uid=a,dc=x"))) << profile.ID;
  }
  const auto lines = log.Lines();
  // One warning for each of the two profiles, in the order of the calls, so the second line
  // belongs to "absent".
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0]["level"], "WARN");
  EXPECT_EQ(lines[0]["msg"], "password policy profile has no parsed target query");
  EXPECT_EQ(lines[1]["id"], "absent");
}

}  // namespace
}  // namespace korva::server::core::setting::profile
