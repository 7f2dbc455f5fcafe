#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "server/api/role/customrole/custom_role.h"
#include "server/api/role/roleutil/authorize_funcs.h"
#include "server/api/role/roleutil/fixed_list.h"
#include "server/api/role/roleutil/resource_pattern.h"
#include "server/api/role/systemrole/system_role.h"
#include "server/core/role/names.h"
#include "server/startup.h"

namespace korva::server::api::role {
namespace {

namespace rbac = lib::rbac;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class TablesTest : public ::testing::Test {
 protected:
  // Runs once per test, so StartUp has to bear repeated calls when several tests share a process.
  void SetUp() override { server::StartUp(); }

  // The resource of the system or custom tables named `name` (the first, for the custom name
  // that two resources share).
  static const rbac::Resource& SystemResource(std::string_view name) {
    // The result refers to the table's own object, not a copy, which lets callers compare
    // addresses as well as contents.
    for (const rbac::SharedResource& resource : systemrole::systemResources()) {
      if (resource->Name() == name) {
        return *resource;
      }
    }
    // ADD_FAILURE is used because a fatal assertion cannot return from a function with a result.
    // The static empty resource gives the caller a valid reference, and the test goes on, already
    // marked as failed.
    ADD_FAILURE() << "no system resource " << name;
    static const rbac::Resource kNone;
    return kNone;
  }
};

// Keeps table order and repeated names; the custom table relies on this to show
// "bundled-ldap-entry" twice.
std::vector<std::string> ResourceNames(std::span<const rbac::SharedResource> resources) {
  std::vector<std::string> names;
  for (const rbac::SharedResource& resource : resources) {
    names.push_back(resource->Name());
  }
  return names;
}

TEST_F(TablesTest, SystemTablesHoldTheirRowsInOrder) {
  std::vector<std::string> permissions;
  for (const rbac::Permission& permission : systemrole::Permissions()) {
    // A system permission is fully described by its name: the type repeats it and there is no
    // script.
    EXPECT_EQ(permission.Type, permission.Name);
    EXPECT_TRUE(permission.Script.empty());
    permissions.push_back(permission.Name);
  }
  EXPECT_THAT(permissions,
              ElementsAre("view", "edit", "delete", "http-get", "http-post", "http-put"));

  EXPECT_THAT(
      ResourceNames(systemrole::systemResources()),
      ElementsAre("private", "private-minimum", "account-minimum", "user-group-ou-entry", "history",
                  "file", "server-env", "schedule", "allow-server-setting-and-system",
                  "deny-server-setting-and-system", "ui-setting", "name", "script", "ldap",
                  "ldap-auth-custom-role", "ldap-management-enabled-setting",
                  "ldap-management-attributes-setting", "ldap-management-lifecycle-setting",
                  "ldap-management-entry", "ldap-management-search-entry",
                  "ldap-management-entry-password", "ldap-management-entry-temporary-password",
                  "ldap-credential-device", "ldap-management-login", "ldap-profile-entry",
                  "ldap-profile-attributes-setting", "ldap-profile-ppolicy-setting",
                  "ldap-minimum-history", "ldap-user-history", "ldap-user-minimum", "me-resource"));
  // Patterns are tied to the start of the path, and all but three to its end as well. Those three
  // act as prefixes and cover whatever follows, so a new pattern without a closing "$" must be
  // added to this exception on purpose.
  for (const rbac::SharedResource& resource : systemrole::systemResources()) {
    EXPECT_TRUE(resource->Pattern().starts_with("^")) << resource->Name();
    const bool open_ended = resource->Name() == "private" || resource->Name() == "ldap" ||
                            resource->Name() == "ldap-management-attributes-setting";
    EXPECT_EQ(resource->Pattern().ends_with("$"), !open_ended) << resource->Name();
  }
  EXPECT_EQ(SystemResource("account-minimum").Pattern(),
            "^(/p/account/logout|/p/account/[0-9A-Za-z_-]+|/p/account/[0-9A-Za-z_-]+/"
            "(password|attribute))$");
  // This key is neither "allow" nor "deny", so it selects a rule function by name.
  EXPECT_EQ(SystemResource("account-minimum").Key(), "system-account-minimum");

  EXPECT_EQ(systemrole::systemAccessControls().size(), 36U);
  std::vector<std::string> roles;
  for (const rbac::Role& role : systemrole::systemRoleList()) {
    roles.push_back(role.Name);
    // The list and the map must lead to the same Role object, not to equal copies; at() throws if
    // the map lacks the name.
    EXPECT_EQ(systemrole::systemRoles().at(role.Name), &role);
  }
  EXPECT_THAT(roles,
              ElementsAre("system-minimum", "system-superadmin", "system-admin", "system-user",
                          "ldap-admin", "ldap-maintainer", "ldap-password-updater", "ldap-minimum",
                          "system-agent", "ldap-user"));
  // Compared as sets because only the membership of the two name lists has to agree, not their
  // order.
  EXPECT_THAT(std::set<std::string>(roles.begin(), roles.end()),
              ElementsAreArray(std::set<std::string>(core::role::systemRoleNames.begin(),
                                                     core::role::systemRoleNames.end())));

  // FullMatch needs the whole name to fit the pattern, so the single dot in "a.b" is enough to
  // refuse it.
  EXPECT_TRUE(re2::RE2::FullMatch("a_b-9", systemrole::accountNamePattern()));
  EXPECT_FALSE(re2::RE2::FullMatch("a.b", systemrole::accountNamePattern()));
}

TEST_F(TablesTest, EveryRoleListHasItsCountAndNamesEachAccessControlOnce) {
  // Expected list lengths by role. A role that is missing here makes at() throw in the loop below,
  // so a new role cannot pass uncounted.
  const std::map<std::string, std::size_t> counts = {
      {"system-superadmin", 1}, {"system-admin", 2}, {"ldap-minimum", 7},
      {"system-minimum", 8},    {"ldap-user", 8},    {"system-user", 10},
      {"system-agent", 11},     {"ldap-admin", 14},  {"ldap-password-updater", 14},
      {"ldap-maintainer", 20}};
  // These two sets collect what the roles and access controls refer to, so that unused rows can be
  // found after the loops.
  std::set<std::string> named;
  std::set<std::string> used_resources;
  for (const rbac::Role& role : systemrole::systemRoleList()) {
    EXPECT_EQ(role.ACL.size(), counts.at(role.Name)) << role.Name;
    const std::vector<std::string> names = role.ACL.Names();
    // A set drops repeats, so its size falls below the list's as soon as one name occurs twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << role.Name << " names an access control twice";
    named.insert(names.begin(), names.end());
  }
  for (const auto& [name, access_control] : systemrole::systemAccessControls()) {
    EXPECT_EQ(access_control.Name, name);
    EXPECT_TRUE(named.contains(name)) << name << " is in no role";
    used_resources.insert(access_control.Resource->Name());
    // The resource is the table's own, not a copy.
    EXPECT_EQ(&SystemResource(access_control.Resource->Name()), access_control.Resource.get());
    // Rule keys decide alone; their access controls carry no permissions.
    const bool by_rule =
        access_control.Resource->Key() != "allow" && access_control.Resource->Key() != "deny";
    // The reverse holds too: an access control on an "allow" or "deny" resource must list at least
    // one permission, and its name must not start with "authfunc-".
    EXPECT_EQ(access_control.Permissions.empty(), by_rule) << name;
    EXPECT_EQ(name.starts_with("authfunc-"), by_rule) << name;
  }
  // This counts names, which works because the system resource names are distinct. The custom
  // table repeats a name, so its test counts addresses instead.
  EXPECT_EQ(used_resources.size(), systemrole::systemResources().size())
      << "every resource is used by some access control";

  // The deny access controls stand before the one on "private" that covers the same paths.
  for (const char* name : {"system-admin", "system-user"}) {
    // Order matters here, so the names are read by position. Index 1 is within range for both
    // roles, since their expected lengths are 2 and 10.
    const std::vector<std::string> acl = systemrole::systemRoles().at(name)->ACL.Names();
    EXPECT_THAT(acl[0], ::testing::StartsWith("deny-")) << name;
    EXPECT_THAT(acl[1], ::testing::EndsWith("-private")) << name;
  }
}

// A pattern does not identify a resource. Two entries may cover the same paths and still lead to
// different decisions through their keys, so merging entries with equal patterns would lose one of
// the decisions.
TEST_F(TablesTest, SharedPatternsStayDistinctResources) {
  const rbac::Resource& allow = SystemResource("allow-server-setting-and-system");
  const rbac::Resource& deny = SystemResource("deny-server-setting-and-system");
  EXPECT_EQ(allow.Pattern(), deny.Pattern());
  EXPECT_NE(&allow, &deny);
  EXPECT_EQ(allow.Key(), "allow");
  EXPECT_EQ(deny.Key(), "deny");
  const rbac::Resource& minimum = SystemResource("ldap-minimum-history");
  const rbac::Resource& user = SystemResource("ldap-user-history");
  EXPECT_EQ(minimum.Pattern(), "^/p/histories$");
  // Both resources cover the single path "/p/histories"; only the key tells which history rule
  // applies.
  EXPECT_EQ(user.Pattern(), minimum.Pattern());
  EXPECT_EQ(minimum.Key(), "system-ldap-minimum-history");
  EXPECT_EQ(user.Key(), "system-ldap-user-history");
}

TEST_F(TablesTest, RoleListsShareTheirTails) {
  // Returns the last `count` names in order. `count` must not exceed the length of the list, or
  // the start iterator would fall before its beginning.
  const auto tail = [](std::string_view role, std::size_t count) {
    const std::vector<std::string> names =
        systemrole::systemRoles().at(std::string(role))->ACL.Names();
    return std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(count), names.end());
  };
  // 14 is the full length of ldap-password-updater, so the 20 names of ldap-maintainer are 6 of
  // its own followed by that entire list.
  EXPECT_EQ(tail("ldap-maintainer", 14), tail("ldap-password-updater", 14));
  // system-agent has 11 names, so its last 8 run from "view-history" to "httpget-private-minimum".
  // The next line shows that these are the whole of system-minimum.
  EXPECT_EQ(tail("system-user", 8), tail("system-agent", 8));
  EXPECT_EQ(tail("system-agent", 8), tail("system-minimum", 8));
  // ldap-minimum has 7 names in all, which therefore form the second half of the 14 in ldap-admin.
  EXPECT_EQ(tail("ldap-admin", 7), tail("ldap-minimum", 7));
}

// The methods, of GET, HEAD, POST, PUT, PATCH and DELETE, that the system role `role` grants on
// `path`, its list read in order: the first access control whose resource covers the path and
// one of whose permissions grants the method decides, by its resource's key. The access
// controls that a rule decides carry no permissions and take no part here.
std::string GrantedMethods(std::string_view role, std::string_view path) {
  const rbac::AccessControlList& acl = systemrole::systemRoles().at(std::string(role))->ACL;
  std::string granted;
  for (std::string_view method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"}) {
    for (const rbac::AccessControl& control : acl) {
      if (control.Resource->Match(path) &&
          std::ranges::any_of(control.Permissions, [&](const rbac::Permission& permission) {
            return permission.IsGranted(method);
          })) {
        if (control.Resource->Key() == rbac::kAllow) {
          granted += granted.empty() ? "" : " ";
          granted += method;
        }
        break;
      }
    }
  }
  return granted;
}

TEST_F(TablesTest, EachSystemRoleGrantsTheMethodsItsTablesMean) {
  constexpr std::string_view kAll = "GET HEAD POST PUT PATCH DELETE";
  constexpr std::string_view kRead = "GET HEAD";
  const std::vector<std::string_view> paths = {
      "/p/user", "/p/server/setting/auth", "/p/schedule/s1", "/p/history", "/p/ping", "/p/me"};
  const struct {
    std::string_view role;
    std::vector<std::string_view> granted;  // per path, in the order of `paths`
  } cases[] = {
      {"system-superadmin", {kAll, kAll, kAll, kAll, kAll, kAll}},
      // Refused POST and PUT on settings and the system only.
      {"system-admin", {kAll, "GET HEAD PATCH DELETE", kAll, kAll, kAll, kAll}},
      // Reads all but settings and the system, whose GET is refused.
      {"system-user", {kRead, "HEAD", kRead, kRead, kRead, kRead}},
      {"system-agent", {kAll, kRead, "", "GET HEAD POST PUT PATCH", "GET", "GET"}},
      {"system-minimum", {"", "", "", kRead, "GET", "GET"}},
      {"ldap-admin", {kRead, kRead, kAll, kRead, kRead, kRead}},
      {"ldap-maintainer", {"", "", kAll, "", "GET", "GET"}},
      {"ldap-password-updater", {"", "", "", "", "GET", "GET"}},
      {"ldap-minimum", {"", "", "", "", "GET", "GET"}},
      {"ldap-user", {"", "", "", "", "", "GET"}},
  };
  ASSERT_EQ(std::size(cases), core::role::systemRoleNames.size());
  for (const auto& c : cases) {
    for (std::size_t at = 0; at < paths.size(); ++at) {
      EXPECT_EQ(GrantedMethods(c.role, paths[at]), c.granted[at]) << c.role << " on " << paths[at];
    }
  }
}

TEST_F(TablesTest, GetDescribesSystemRolesOnly) {
  const std::optional<core::role::Entity> agent = systemrole::Get("system-agent");
  ASSERT_TRUE(agent.has_value());
  EXPECT_EQ(agent->Name, "system-agent");
  // A system role names itself as the role it inherits from.
  EXPECT_EQ(agent->Inherit, "system-agent");
  EXPECT_EQ(agent->Scope, "account-auth");
  // The names follow the order of the role's access control list, so this also fixes the sequence
  // of all 11 entries.
  EXPECT_THAT(
      agent->AccessControls,
      ElementsAre("edit-delete-entry", "edit-history", "view-setting-and-system", "view-history",
                  "authfunc-account-minimum", "authfunc-ldap-minimum-history", "view-server-env",
                  "view-ui-setting", "view-name", "httpget-me", "httpget-private-minimum"));
  EXPECT_TRUE(agent->Description.empty());

  const std::optional<core::role::Entity> user = systemrole::Get("ldap-user");
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->Scope, "ldap-auth");
  EXPECT_THAT(user->AccessControls,
              ElementsAre("authfunc-ldap-user-entry", "httpget-ldap-management-attrs-setting",
                          "httpget-ldap-profile-attrs-setting", "httpget-ldap-profile-ppolicy",
                          "view-ui-setting", "httppost-ldap-user-minimum", "httpget-me",
                          "authfunc-ldap-user-history"));
  // The third scope value seen here, besides "account-auth" and "ldap-auth".
  EXPECT_EQ(systemrole::Get("system-minimum")->Scope, "reserved");

  // The lookup is exact: a different case, a trailing space, an empty name and a name outside the
  // system table all give no record.
  for (std::string_view name : {"System-Admin", "", "helpdesk", "system-admin "}) {
    EXPECT_FALSE(systemrole::Get(name).has_value()) << name;
  }
  // Each call makes a record of its own.
  std::optional<core::role::Entity> changed = systemrole::Get("system-admin");
  // If the record shared its list with the table, this would empty the role for later callers, and
  // the next lookup would not find two names.
  changed->AccessControls.clear();
  EXPECT_THAT(systemrole::Get("system-admin")->AccessControls, ::testing::SizeIs(2));
}

TEST_F(TablesTest, MustNewACLCopiesTheNamedAccessControls) {
  const rbac::AccessControlList acl =
      systemrole::mustNewACL(roleutil::List("view-private", "edit-delete-private", "view-private"));
  // Names stay in the order given and repeats are kept; removing duplicates is left to whoever
  // writes the list.
  EXPECT_THAT(acl.Names(), ElementsAre("view-private", "edit-delete-private", "view-private"));
  const rbac::AccessControl& table = systemrole::systemAccessControls().at("view-private");
  // The copy shares the resource through its pointer but has its own permission storage. The
  // contents are equal while the data addresses differ, so changing one list's permissions cannot
  // reach the table.
  EXPECT_EQ(acl[0].Resource, table.Resource);
  EXPECT_EQ(acl[0].Permissions, table.Permissions);
  EXPECT_NE(acl[0].Permissions.data(), table.Permissions.data());
  // An empty list is valid and gives an empty result, unlike an unknown name, which ends the
  // process.
  EXPECT_THAT(systemrole::mustNewACL({}), IsEmpty());
}

using TablesDeathTest = TablesTest;

TEST_F(TablesDeathTest, TableFaultsStopTheProgram) {
  // The child process starts the test binary afresh instead of continuing from a bare fork, which
  // matters if threads are already running after StartUp.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first name is valid, so the exit comes from looking up the second. The expected text is
  // matched as a regular expression against what the child writes to standard error.
  EXPECT_EXIT(systemrole::mustNewACL(roleutil::List("view-private", "view-everything")),
              ::testing::ExitedWithCode(1), "not found the access control: view-everything");
  // The open parenthesis keeps the pattern from compiling. The ".*" parts leave room for whatever
  // the log line puts between the message, the resource name and the RE2 error.
  EXPECT_EXIT(roleutil::MustNewResource("broken-resource", "^(/p/x", "allow"),
              ::testing::ExitedWithCode(1),
              "failed to compile the pattern of the resource .*broken-resource.*missing");
}

// What the resource patterns cover, path by path, taken exactly as written.
TEST_F(TablesTest, SystemPatternsCoverTheirPaths) {
  using namespace std::string_literals;
  struct Case {
    std::string_view resource;
    // An owning string rather than a view, so that the case built with the s suffix keeps its
    // embedded NUL. Built from a plain literal, it would end at the NUL and become the matching
    // path "/p/ping".
    std::string path;
    bool matches;
  };
  // Paths are neither decoded nor normalized: "/p/ldap/../server/setting/x" belongs to "ldap", not
  // to the server settings. The deny pattern also has to match a newline and bytes that are not
  // UTF-8, or such a path would be left to the wider "private" resource. The long profile
  // attribute path needs hexadecimal groups of 8-4-4-4-12 digits in either case; with 11 digits in
  // the last group, or a slash after it, it fails.
  const std::vector<Case> cases = {
      {"account-minimum", "/p/account/logout", true},
      {"account-minimum", "/p/account/a_b-9", true},
      {"account-minimum", "/p/account/a_b-9/password", true},
      {"account-minimum", "/p/account/a_b-9/attribute", true},
      {"account-minimum", "/p/account/a.b", false},
      {"account-minimum", "/p/account/a/other", false},
      {"account-minimum", "/p/account/a/", false},
      {"account-minimum", "/p/account/..", false},
      {"account-minimum", "/p/account/a%2fb", false},
      {"account-minimum", "/p/account", false},
      {"ldap-management-entry", "/p/ldap/management/entry", true},
      {"ldap-management-search-entry", "/p/ldap/management/entry", true},
      {"ldap-management-search-entry", "/p/ldap/management/entry/search/", false},
      {"private-minimum", "/p/ping", true},
      {"private-minimum", "/p/ping/", false},
      {"private-minimum", "/p/Ping", false},
      {"private-minimum", "/p/ping\0"s, false},
      {"private", "/p/", true},
      {"private", "/p", false},
      {"private", "/P/x", false},
      {"deny-server-setting-and-system", "/p/server/setting/ldap", true},
      {"deny-server-setting-and-system", "/p/server/setting/%2e%2e", true},
      {"deny-server-setting-and-system", "/p/server/setting/a\nb", true},
      {"deny-server-setting-and-system", "/p/server/setting/\xc0\xae", true},
      {"deny-server-setting-and-system", "/p/server/setting", false},
      {"deny-server-setting-and-system", "/p/server/../server/setting/x", false},
      {"ldap", "/p/ldap/../server/setting/x", true},
      {"ldap-profile-attributes-setting",
       "/p/ldap/profile/setting/attributes/0A1b2C3d-0000-aaaa-FFFF-0123456789ab", true},
      {"ldap-profile-attributes-setting",
       "/p/ldap/profile/setting/attributes/0A1b2C3d-0000-aaaa-FFFF-0123456789ab/", false},
      {"ldap-profile-attributes-setting",
       "/p/ldap/profile/setting/attributes/0A1b2C3d-0000-aaaa-FFFF-0123456789a", false},
      {"ldap-profile-attributes-setting", "/p/ldap/profile/setting/attributes/role/x", true},
      {"ldap-management-attributes-setting", "/p/ldap/management/setting/attributes/", true},
      {"ldap-minimum-history", "/p/histories", true},
      {"ldap-minimum-history", "/p/histories/", false},
      {"user-group-ou-entry", "/p/password", true},
      {"user-group-ou-entry", "/p/passwords", false},
      {"file", "/p/file", false},
      {"file", "/p/file/", true},
      {"me-resource", "/p/me", true},
      {"me-resource", "/p/me/", false},
  };
  for (const Case& c : cases) {
    // The path is printed as JSON so that control characters such as the newline and the NUL
    // appear escaped in a failure message.
    EXPECT_EQ(SystemResource(c.resource).Match(c.path), c.matches)
        << c.resource << " on " << platform::json::Marshal(c.path).value();
  }
}

TEST_F(TablesTest, GetSimpleResourcePatternJoinsPathsUnderP) {
  // Each item gets the prefix "/p/", and the items are joined with "|" inside one anchored group,
  // so the anchors bind every alternative. Items are pattern text and are not escaped: the ".*" in
  // "roles/system/.*" keeps its meaning.
  EXPECT_EQ(roleutil::GetSimpleResourcePattern(roleutil::List("ping")), "^(/p/ping)$");
  EXPECT_EQ(roleutil::GetSimpleResourcePattern(roleutil::List("roles/system/.*", "name")),
            "^(/p/roles/system/.*|/p/name)$");
  // With no items the group is empty, and the pattern fits only an empty path.
  EXPECT_EQ(roleutil::GetSimpleResourcePattern({}), "^()$");
}

TEST_F(TablesTest, CustomTablesHoldTheirRows) {
  std::vector<std::string> permissions;
  for (const rbac::Permission& permission : customrole::customPermissions()) {
    permissions.push_back(permission.Name);
  }
  EXPECT_THAT(permissions, ElementsAre("view", "edit", "delete"));

  const std::span<const rbac::SharedResource> resources = customrole::customResources();
  EXPECT_THAT(ResourceNames(resources),
              ElementsAre("bundled-ldap-entry", "bundled-ldap-entry", "bundled-ldap-entry-by-csv",
                          "bundled-ldap-setting", "ldap-auth-scoped-role"));
  std::vector<std::string> keys;
  std::vector<std::string> patterns;
  for (const rbac::SharedResource& resource : resources) {
    // Keys and patterns are collected by position, because the first two resources share a name
    // and differ only in these two properties.
    keys.push_back(resource->Key());
    patterns.push_back(resource->Pattern());
  }
  EXPECT_THAT(keys,
              ElementsAre("allow", "custom-delete-credentials", "custom-edit-ldap-entry-by-csv",
                          "allow", "custom-view-roles-with-ldap-auth"));
  EXPECT_THAT(
      patterns,
      ElementsAre("^(/p/ldap/profile/entry/totp|/p/ldap/management/entry|/p/ldap/management/"
                  "entry/.*|/p/ldap/management/members|/p/ldap/management/member)$",
                  "^(/p/ldap/profile/entry/passkey|/p/ldap/profile/entry/totp|/p/ldap/"
                  "management/entry|/p/ldap/management/entry/.*|/p/ldap/management/members|/p/"
                  "ldap/management/member)$",
                  "^(/p/ldap/management/csv/.*|/p/files|/p/file/download/.*)$",
                  "^(/p/ldap/management/setting/.*|/p/ldap/profile/setting/.*|/p/name|/p/name/"
                  ".*|/p/script/.*)$",
                  "^(/p/roles/system/.*|/p/roles/custom/.*|/p/role/system/.*|/p/role/custom/"
                  ".*)$"));

  // The names come in alphabetical order, which is not the order of the resources they refer to.
  EXPECT_THAT(customrole::customAccessControlNames(),
              ElementsAre("delete-bundled-ldap-entry", "delete-bundled-ldap-setting",
                          "edit-bundled-ldap-entry", "edit-bundled-ldap-entry-by-csv",
                          "edit-bundled-ldap-setting", "view-bundled-ldap-entry",
                          "view-bundled-ldap-setting", "view-ldap-auth-scoped-role"));
  // The name list, the map and the name set must all agree on eight access controls.
  EXPECT_EQ(customrole::customAccessControls().size(), 8U);
  EXPECT_EQ(customrole::customAccessControlNameSet().size(), 8U);

  // Each access control refers to its own resource, whatever names they share.
  const std::map<std::string, std::pair<std::size_t, std::vector<std::string>>> expected = {
      {"edit-bundled-ldap-entry-by-csv", {2, {}}},
      {"view-bundled-ldap-entry", {0, {"view"}}},
      {"edit-bundled-ldap-entry", {1, {}}},
      {"delete-bundled-ldap-entry", {0, {"delete"}}},
      {"view-bundled-ldap-setting", {3, {"view"}}},
      {"edit-bundled-ldap-setting", {3, {"edit"}}},
      {"delete-bundled-ldap-setting", {3, {"delete"}}},
      {"view-ldap-auth-scoped-role", {4, {}}},
  };
  // Holds addresses, not names: by name the two "bundled-ldap-entry" resources would count as one,
  // giving 4 instead of 5.
  std::set<const rbac::Resource*> used;
  for (const auto& [name, access_control] : customrole::customAccessControls()) {
    // The number is a position in the custom resource table. A name missing from the expectations
    // makes at() throw.
    const auto& [resource, permission_names] = expected.at(name);
    // Compares shared pointers, so an equal copy of the resource would not pass.
    EXPECT_EQ(access_control.Resource, resources[resource]) << name;
    std::vector<std::string> granted;
    for (const rbac::Permission& permission : access_control.Permissions) {
      granted.push_back(permission.Name);
      // Custom permissions must equal the system permission of the same name in full, not merely
      // share its name.
      EXPECT_EQ(permission, *systemrole::FindPermission(permission.Name));
    }
    // The three access controls on resources with rule keys have an empty list here, as on the
    // system side.
    EXPECT_EQ(granted, permission_names) << name;
    used.insert(access_control.Resource.get());
  }
  EXPECT_EQ(used.size(), resources.size()) << "every resource is used by some access control";

  struct Case {
    std::size_t resource;
    std::string_view path;
    bool matches;
  };
  // The passkey path separates the two resources of one name: position 1 covers it and position 0
  // does not. "/p/files" is listed whole, while "/p/file" matches only with "/download/" after it,
  // and "/p/roles/system" needs a further slash.
  for (const Case& c : std::vector<Case>{
           {2, "/p/files", true},
           {2, "/p/file/download/report.csv", true},
           {2, "/p/file", false},
           {2, "/p/file/other", false},
           {1, "/p/ldap/profile/entry/passkey", true},
           {0, "/p/ldap/profile/entry/passkey", false},
           {0, "/p/ldap/management/entry/x", true},
           {3, "/p/name", true},
           {3, "/p/names", false},
           {4, "/p/roles/system/ldap-auth", true},
           {4, "/p/roles/system", false},
       }) {
    EXPECT_EQ(resources[c.resource]->Match(c.path), c.matches) << c.resource << " " << c.path;
  }
}

TEST_F(TablesTest, EveryRuleKeyNamesARegisteredRule) {
  std::vector<std::string> rules;
  for (const auto& [key, func] : roleutil::AuthorizeFuncs()) {
    // An empty function object would convert to false, so this rejects a key registered without a
    // rule behind it.
    EXPECT_TRUE(func) << key;
    rules.push_back(key);
  }
  EXPECT_THAT(rules, ::testing::UnorderedElementsAre(
                         "system-account-minimum", "system-ldap-minimum-history",
                         "system-ldap-auth-custom-role", "system-ldap-user-entry",
                         "system-ldap-user-history", "custom-delete-credentials",
                         "custom-edit-ldap-entry-by-csv", "custom-view-roles-with-ldap-auth"));
  // Copies the shared pointers of both tables into one list, so that system and custom keys go
  // through the same check.
  std::vector<rbac::SharedResource> all(systemrole::systemResources().begin(),
                                        systemrole::systemResources().end());
  all.insert(all.end(), customrole::customResources().begin(), customrole::customResources().end());
  std::set<std::string> keys;
  for (const rbac::SharedResource& resource : all) {
    if (resource->Key() != "allow" && resource->Key() != "deny") {
      EXPECT_TRUE(roleutil::AuthorizeFuncs().contains(resource->Key())) << resource->Key();
      keys.insert(resource->Key());
    }
  }
  // Each collected key is registered, so equal counts mean that no rule is left over. The set is
  // needed because a key used by several resources must count once.
  EXPECT_EQ(keys.size(), rules.size()) << "every rule is named by some resource";
}

}  // namespace
}  // namespace korva::server::api::role
