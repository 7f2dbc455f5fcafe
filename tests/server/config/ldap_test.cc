/*
 * Tests which LDAP settings reach the JSON text and which value stands for a user in a group. The
 * second depends on the configured group member attribute: memberUid, in any letter case, selects
 * the user's unique attribute, while member selects the DN. Normalization, directory entries, user
 * records and memberships all follow that choice, so each is tried with both kinds of attribute.
 */
#include "server/config/ldap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "server/core/entry/records.h"
#include "server/core/member/entity.h"

namespace korva::server::config {
namespace {

using ::testing::StartsWith;

TEST(LDAPMarshalTest, WritesTheElevenPublicTextsInKeyOrderAndNothingElse) {
  // A default object still writes every key, with an empty text as its value, and the output ends
  // with a newline.
  EXPECT_EQ(LDAP().MarshalJSON().value(),
            R"({"credentialsSearchBase":"","groupMemberAttribute":"","groupMemberValueFormat":"",)"
            R"("groupSearchBase":"","groupSearchFilter":"","groupUniqueAttribute":"",)"
            R"("searchBase":"","serverType":"","userSearchBase":"","userSearchFilter":"",)"
            R"("userUniqueAttribute":""})"
            "\n");

  // Fields that must stay out of the output get recognizable values, so that the search at the end
  // can find them if they leak.
  LDAP config;
  config.Enabled = true;
  config.Scheme = "ldaps";
  config.Hosts = {"dc1.example.com"};
  config.Port = 636;
  config.BindDN = "cn=admin,dc=example,dc=com";
  config.BindPasswd = "bind-secret";
  config.ClientPoolSize = 4;
  // The characters <, > and & must come out as they are, not as Unicode escapes.
  config.UserSearchFilter = "(&(objectClass=person)(!(cn=a<b>&c)))";
  config.UserSearchBase = "ou=People,dc=example,dc=com";
  config.LowerUserSearchBase = "ou=people,dc=example,dc=com";
  config.ExcludeAttributes = {"jpegPhoto"};
  config.MinimumUIDNumber = 1000;
  config.ServerType = std::string(kOpenLDAPServer);
  const std::string text = config.MarshalJSON().value();
  // One piece uses the delimiter x because the filter ends in a parenthesis followed by a quote,
  // which would close a plain raw string too early.
  EXPECT_EQ(text,
            R"({"credentialsSearchBase":"","groupMemberAttribute":"","groupMemberValueFormat":"",)"
            R"("groupSearchBase":"","groupSearchFilter":"","groupUniqueAttribute":"",)"
            R"("searchBase":"","serverType":"openldap","userSearchBase":"ou=People,dc=example,)"
            R"x(dc=com","userSearchFilter":"(&(objectClass=person)(!(cn=a<b>&c)))",)x"
            R"("userUniqueAttribute":""})"
            "\n");
  // The exact comparison covers these values too, but this loop names the one that leaked.
  for (const std::string secret : {"bind-secret", "cn=admin", "dc1", "636", "jpegPhoto", "1000"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST(LDAPMembershipTest, NormalizesMemberValuesByTheMemberAttribute) {
  // With memberUid the value passes through untouched, even when it is no DN. Otherwise it is
  // parsed as one: "CN=A , DC=X" loses its spaces and gets lower-case types, and an empty value
  // stays empty without an error.
  const struct {
    std::string attribute;
    std::string value;
    std::string normal;  // or the error
    bool fails;
  } cases[] = {
      {"memberUid", "CN=A , DC=X", "CN=A , DC=X", false},
      {"MEMBERUID", "CN=A , DC=X", "CN=A , DC=X", false},
      {"memberuid", "not a dn", "not a dn", false},
      {"member", "CN=A , DC=X", "cn=A,dc=X", false},  // types folded, values kept
      {"uniqueMember", "", "", false},
      {"member", "cn", "failed to normalize dn string: DN ended with incomplete type, value pair",
       true},
  };
  for (const auto& c : cases) {
    LDAPOperation operation;
    operation.GroupMemberAttribute = c.attribute;
    const platform::Result<std::string> normal = operation.NormalizeGroupMemberValue(c.value);
    if (c.fails) {
      ASSERT_FALSE(normal.has_value()) << c.value;
      EXPECT_EQ(normal.error().Text(), c.normal);
      // The cause keeps the parser's own message, without the prefix that the outer text adds.
      EXPECT_EQ(normal.error().Cause().Text(), "DN ended with incomplete type, value pair");
    } else {
      // An unexpected failure turns into "?", which no case expects, so the comparison fails
      // without touching a missing value.
      EXPECT_EQ(normal.value_or("?"), c.normal) << c.attribute << " " << c.value;
    }
  }
}

TEST(LDAPMembershipTest, GivesTheValueUnderWhichAUserIsListed) {
  // The attribute is spelled UID while the setting says "uid", so the lookup must ignore case. Of
  // its two values the first is taken.
  const platform::ldap::Entry with_uid{.DN = "CN=Ann , DC=X",
                                       .Attributes = {{"cn", {"Ann"}}, {"UID", {"ann", "ann2"}}}};
  const platform::ldap::Entry without_uid{.DN = "cn=Bob,dc=x", .Attributes = {{"cn", {"Bob"}}}};
  // An attribute that is present without values is treated like a missing one.
  const platform::ldap::Entry empty_uid{.DN = "cn=Cy,dc=x", .Attributes = {{"uid", {}}}};
  const struct {
    std::string attribute;
    const platform::ldap::Entry* entry;
    std::string id;
    std::string error;
  } cases[] = {
      {"memberUid", &with_uid, "ann", ""},
      {"MEMBERUID", &with_uid, "ann", ""},
      {"memberUid", &without_uid, "", "failed to get uid from attr: cn=Bob,dc=x"},
      {"memberUid", &empty_uid, "", "failed to get uid from attr: cn=Cy,dc=x"},
      {"member", &with_uid, "CN=Ann , DC=X", ""},  // the name exactly as the entry carries it
  };
  for (const auto& c : cases) {
    LDAP config;
    config.GroupMemberAttribute = c.attribute;
    config.UserUniqueAttribute = "uid";
    const platform::Result<std::string> id = config.GetUserMemberID(*c.entry);
    // An empty error text marks a case that must succeed.
    if (c.error.empty()) {
      EXPECT_EQ(id.value_or("?"), c.id) << c.entry->DN;
    } else {
      ASSERT_FALSE(id.has_value());
      EXPECT_EQ(id.error().Text(), c.error);
    }
  }
}

TEST(LDAPMembershipTest, GetMemberIDOfUsersAndMemberships) {
  core::entry::User user;
  user.Base.DN = "cn=Ann,dc=x";
  user.Base.Attributes.Set("uid", {"ann", "second"});
  core::entry::User without_uid;
  without_uid.Base.DN = "cn=Bob,dc=x";
  core::member::Entity membership{.Member = {.DN = "cn=Ann,dc=x", .UniqueID = "ann"}};
  // Carries only a unique ID, to show what a membership yields when the DN is asked for.
  core::member::Entity without_dn{.Member = {.UniqueID = "bob"}};
  const struct {
    std::string attribute;
    std::string user, user_without_uid, member, member_without_dn;
  } cases[] = {
      {"MEMBERUID", "ann", "", "ann", "bob"},
      {"memberUid", "ann", "", "ann", "bob"},
      {"member", "cn=Ann,dc=x", "cn=Bob,dc=x", "cn=Ann,dc=x", ""},
  };
  // Unlike GetUserMemberID, which returns an error, these methods give an empty string when the
  // selected value is missing: no uid under memberUid, or no DN under member.
  for (const auto& c : cases) {
    LDAP config;
    config.GroupMemberAttribute = c.attribute;
    config.UserUniqueAttribute = "uid";
    EXPECT_EQ(user.GetMemberID(config), c.user) << c.attribute;
    EXPECT_EQ(without_uid.GetMemberID(config), c.user_without_uid) << c.attribute;
    EXPECT_EQ(membership.GetMemberID(config), c.member) << c.attribute;
    EXPECT_EQ(without_dn.GetMemberID(config), c.member_without_dn) << c.attribute;
  }
}

}  // namespace
}  // namespace korva::server::config
