/*
 * Checks that a role keeps its members and their order through JSON, that refused input carries
 * the role prefix in its error, and that Set changes the name which GetKey returns. It also pins
 * the two scopes and some names that do not count as system roles.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/json/record.h"
#include "server/core/role/entity.h"
#include "server/core/role/names.h"

namespace korva::server::core::role {
namespace {

using ::testing::StartsWith;

TEST(RoleEntityTest, JsonFormKeyAndSet) {
  Entity entity{.Name = "helpdesk",
                .Scope = "ldap-auth",
                .Inherit = "ldap-user",
                .AccessControls = {"view-bundled-ldap-entry", "delete-bundled-ldap-entry"},
                .Description = "first line"};
  const std::string text = platform::json::Marshal(entity).value();
  EXPECT_EQ(
      text,
      R"({"name":"helpdesk","scope":"ldap-auth","inherit":"ldap-user","accessControls":)"
      R"(["view-bundled-ldap-entry","delete-bundled-ldap-entry"],"description":"first line"})");
  Entity read;
  ASSERT_FALSE(read.UnmarshalJSON(text));
  EXPECT_EQ(read, entity);
  // A wrong kind and broken JSON share the prefix. The detail after it comes from the decoder, so
  // it is not compared.
  EXPECT_THAT(read.UnmarshalJSON(R"({"accessControls":"one"})").Text(),
              StartsWith("failed to unmarshal role: "));
  EXPECT_THAT(read.UnmarshalJSON("[").Text(), StartsWith("failed to unmarshal role: "));

  EXPECT_EQ(entity.GetKey(), "helpdesk");
  // The key is the name itself: one call to Set shows in both.
  entity.Set("operators");
  EXPECT_EQ(entity.GetKey(), "operators");
  EXPECT_EQ(entity.Name, "operators");
}

TEST(RoleNamesTest, ScopesAndSystemRoleNames) {
  EXPECT_THAT(roleScopes, ::testing::ElementsAre("account-auth", "ldap-auth"));
  EXPECT_TRUE(IsSystemRoleName("ldap-password-updater"));
  EXPECT_FALSE(IsSystemRoleName("System-Admin"));
  EXPECT_FALSE(IsSystemRoleName(""));
  EXPECT_FALSE(IsSystemRoleName("reserved"));
}

}  // namespace
}  // namespace korva::server::core::role
