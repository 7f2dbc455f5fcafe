/*
 * Builds the built-in roles from constant tables, bottom up: resource rows become shared
 * resources, access-control rows tie a resource to permissions, and role rows gather access
 * controls. The layers are linked by name alone; some links are checked at compile time, the rest
 * while the roles are built. Each getter makes its table on first use and keeps it in a
 * function-local static, so building one layer pulls in the layer below. `StartUp` runs through
 * them once, and afterwards the tables are only read.
 */
#include "server/api/role/systemrole/system_role.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "server/api/role/roleutil/fixed_list.h"
#include "server/api/role/roleutil/resource_pattern.h"
#include "server/api/role/systemrole/authorize.h"

namespace korva::server::api::role::systemrole {
namespace {

namespace rbac = lib::rbac;
using roleutil::Join;
using roleutil::List;

// --- Resources -------------------------------------------------------------------------------

struct ResourceRow {
  std::string_view name;
  std::string_view pattern;
  // Names what decides for the resource: one of the rules that `initAuthorizeFunc` registers, or
  // the word "allow" or "deny".
  std::string_view key;
};

// `accountPathPattern` goes in twice, once alone and once followed by "/password" or "/attribute".
// The outer group makes both anchors hold for all three alternatives.
constexpr auto kAccountMinimumParts = List("^(/p/account/logout|", accountPathPattern, "|",
                                           accountPathPattern, "/(password|attribute))$");
// The text's length is a template argument, so the parts are walked twice, once to measure and
// once to copy. The result must stay a named constant, because the resource table holds a view
// into its characters.
constexpr auto kAccountMinimumPattern =
    roleutil::JoinText<roleutil::TextLength(kAccountMinimumParts)>(kAccountMinimumParts);

// Used by one "allow" and one "deny" resource, so that both cover the same paths.
constexpr std::string_view kServerSettingAndSystemPattern =
    "^(/p/server/setting/.*|/p/server/system/.*)$";

// Names must be unique, since `ResourceNamed` takes the first match. Patterns may overlap:
// "/p/histories" matches "private", "history", "ldap-minimum-history" and "ldap-user-history". The
// size is written out, so a new row means raising it; a size too large would leave an empty row at
// the end.
constexpr std::array<ResourceRow, 31> kResourceRows{{
    {"private", "^/p/.*", "allow"},
    {"private-minimum", "^/p/ping$", "allow"},
    {"account-minimum", kAccountMinimumPattern.View(), "system-account-minimum"},
    {"user-group-ou-entry",
     "^(/p/user|/p/user/.*|/p/users|/p/password|/p/group|/p/group/.*|/p/groups|/p/ou|/p/ou/.*|"
     "/p/ous)$",
     "allow"},
    {"history", "^(/p/history|/p/history/.*|/p/histories)$", "allow"},
    {"file", "^(/p/file/.*|/p/files)$", "allow"},
    {"server-env", "^(/p/server/env|/p/server/env/.*)$", "allow"},
    {"schedule", "^(/p/schedule|/p/schedule/.*|/p/schedules)$", "allow"},
    {"allow-server-setting-and-system", kServerSettingAndSystemPattern, "allow"},
    {"deny-server-setting-and-system", kServerSettingAndSystemPattern, "deny"},
    {"ui-setting", "^(/p/ui/setting|/p/ui/setting/.*|/p/ui/settings)$", "allow"},
    {"name", "^(/p/name|/p/name/.*|/p/names)$", "allow"},
    {"script", "^/p/script/.*$", "allow"},
    {"ldap", "^/p/ldap/.*", "allow"},
    {"ldap-auth-custom-role", "^(/p/role/custom|/p/role/custom/.*)$",
     "system-ldap-auth-custom-role"},
    {"ldap-management-enabled-setting",
     "^(/p/ldap/management/setting/enabled/.*|/p/ldap/management/setting/enableds)$", "allow"},
    {"ldap-management-attributes-setting", "^/p/ldap/management/setting/attributes/.*", "allow"},
    {"ldap-management-lifecycle-setting",
     "^(/p/ldap/management/setting/lifecycle/.*|/p/ldap/management/setting/lifecycles)$", "allow"},
    {"ldap-management-entry",
     "^(/p/ldap/management/entry|/p/ldap/management/entry/.*|/p/ldap/management/csv/upload|"
     "/p/ldap/management/members|/p/ldap/management/member|/p/ldap/management/check/.*)$",
     "allow"},
    {"ldap-management-search-entry", "^(/p/ldap/management/entry|/p/ldap/management/entry/search)$",
     "allow"},
    {"ldap-management-entry-password", "^/p/ldap/management/entry/password$", "allow"},
    {"ldap-management-entry-temporary-password",
     "^(/p/ldap/management/entry/password/temporaries|"
     "/p/ldap/management/entry/password/temporary)$",
     "allow"},
    {"ldap-credential-device",
     "^(/p/ldap/management/entry/passkeys|/p/ldap/profile/entry/totp|"
     "/p/ldap/management/entry/passkey)$",
     "allow"},
    {"ldap-management-login", "^/p/ldap/management/login/.*$", "allow"},
    {"ldap-profile-entry", "^(/p/ldap/profile/entry|/p/ldap/profile/entry/.*)$",
     "system-ldap-user-entry"},
    {"ldap-profile-attributes-setting",
     "^(/p/ldap/profile/setting/attributes/role/.*|/p/ldap/profile/setting/attributes/"
     "[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12})$",
     "allow"},
    {"ldap-profile-ppolicy-setting",
     "^(/p/ldap/profile/setting/ppolicy/.*|/p/ldap/profile/setting/ppolicies)$", "allow"},
    {"ldap-minimum-history", "^/p/histories$", "system-ldap-minimum-history"},
    {"ldap-user-history", "^/p/histories$", "system-ldap-user-history"},
    {"ldap-user-minimum", "^/p/ldap/profile/logout$", "allow"},
    {"me-resource", "^/p/me$", "allow"},
}};

// --- Permissions and access controls ---------------------------------------------------------

constexpr auto kPermissionNames =
    List("view", "edit", "delete", "http-get", "http-post", "http-put");

// The names of at most two permissions; empty texts stand for none. (Every element is set
// explicitly: the compiler cannot read value-initialised elements of a constant table.)
struct PermissionNames {
  // The rows without a permission are those whose resource names a registered rule instead of
  // "allow" or "deny".
  std::array<std::string_view, 2> names;
  // NOLINTNEXTLINE(modernize-use-equals-default): see above
  constexpr PermissionNames() : names{std::string_view(), std::string_view()} {}
  // Must stay implicit: the braces in a table row are copy-initialisation, which an explicit
  // constructor would reject.
  constexpr PermissionNames(std::string_view first)  // NOLINT(google-explicit-constructor)
      : names{first, std::string_view()} {}
  constexpr PermissionNames(std::string_view first, std::string_view second)
      : names{first, second} {}
};

struct AccessControlRow {
  std::string_view name;
  std::string_view resource;
  PermissionNames permissions;
};

// The role lists cite these rows by their first text, which must be unique, because a later row of
// the same name would replace the earlier one in the map. A row's name has no effect of its own:
// apart from permissions, "deny-get-setting-and-system" differs from "view-setting-and-system"
// only in pointing to the resource with the key "deny".
constexpr std::array<AccessControlRow, 36> kAccessControlRows{{
    {"authfunc-account-minimum", "account-minimum", {}},
    {"edit-delete-private", "private", {"edit", "delete"}},
    {"view-private", "private", {"view"}},
    {"deny-post-put-setting-and-system",
     "deny-server-setting-and-system",
     {"http-post", "http-put"}},
    {"deny-get-setting-and-system", "deny-server-setting-and-system", {"http-get"}},
    {"view-setting-and-system", "allow-server-setting-and-system", {"view"}},
    {"edit-delete-entry", "user-group-ou-entry", {"edit", "delete"}},
    {"edit-history", "history", {"edit"}},
    {"view-history", "history", {"view"}},
    {"view-file", "file", {"view"}},
    {"edit-delete-ldap", "ldap", {"edit", "delete"}},
    {"view-server-env", "server-env", {"view"}},
    {"edit-delete-schedule", "schedule", {"edit", "delete"}},
    {"view-ui-setting", "ui-setting", {"view"}},
    {"edit-delete-ui-setting", "ui-setting", {"edit", "delete"}},
    {"view-name", "name", {"view"}},
    {"edit-delete-name", "name", {"edit", "delete"}},
    {"edit-delete-script", "script", {"edit", "delete"}},
    {"httpget-private-minimum", "private-minimum", {"http-get"}},
    {"httppost-ldap-user-minimum", "ldap-user-minimum", {"http-post"}},
    {"httpget-me", "me-resource", {"http-get"}},
    {"authfunc-ldap-auth-role", "ldap-auth-custom-role", {}},
    {"authfunc-ldap-minimum-history", "ldap-minimum-history", {}},
    {"authfunc-ldap-user-entry", "ldap-profile-entry", {}},
    {"authfunc-ldap-user-history", "ldap-user-history", {}},
    {"httpget-ldap-management-enabled-setting", "ldap-management-enabled-setting", {"http-get"}},
    {"httpget-ldap-management-attrs-setting", "ldap-management-attributes-setting", {"http-get"}},
    {"httpget-ldap-management-lifecycle-setting",
     "ldap-management-lifecycle-setting",
     {"http-get"}},
    {"edit-delete-ldap-management-entry", "ldap-management-entry", {"edit", "delete"}},
    {"edit-delete-ldap-management-login", "ldap-management-login", {"edit", "delete"}},
    {"httpget-ldap-management-search-entry", "ldap-management-search-entry", {"http-get"}},
    {"edit-ldap-management-entry-password", "ldap-management-entry-password", {"edit"}},
    {"edit-delete-ldap-management-entry-temporary-password",
     "ldap-management-entry-temporary-password",
     {"edit", "delete"}},
    {"delete-ldap-credential-device", "ldap-credential-device", {"delete"}},
    {"httpget-ldap-profile-attrs-setting", "ldap-profile-attributes-setting", {"http-get"}},
    {"httpget-ldap-profile-ppolicy", "ldap-profile-ppolicy-setting", {"http-get"}},
}};

// Every row names a resource and permissions that the tables hold.
consteval bool RowsResolve() {
  for (const AccessControlRow& row : kAccessControlRows) {
    bool resource_found = false;
    for (const ResourceRow& resource : kResourceRows) {
      resource_found = resource_found || resource.name == row.resource;
    }
    for (std::string_view permission : row.permissions.names) {
      // An empty text counts as found, so that rows with one permission or none pass.
      bool permission_found = permission.empty();
      for (std::string_view name : kPermissionNames) {
        permission_found = permission_found || name == permission;
      }
      if (!permission_found) {
        return false;
      }
    }
    if (!resource_found) {
      return false;
    }
  }
  return true;
}
// A mistyped name ends the build here. Without this check `ResourceNamed` and `initAccessControl`
// would dereference a search that found nothing. The names in the role lists below are not
// covered; `mustNewACL` checks those when the roles are built.
static_assert(RowsResolve());

// --- Roles -----------------------------------------------------------------------------------

constexpr auto kLdapMinimumList =
    List("authfunc-account-minimum", "authfunc-ldap-minimum-history", "view-server-env",
         "view-ui-setting", "view-name", "httpget-me", "httpget-private-minimum");
// Seven names of its own in front of the seven of the minimum, 14 in all.
constexpr auto kLdapPasswordUpdaterList = Join(
    List("httpget-ldap-management-enabled-setting", "httpget-ldap-management-search-entry",
         "httpget-ldap-management-attrs-setting", "httpget-ldap-management-lifecycle-setting",
         "edit-ldap-management-entry-password",
         "edit-delete-ldap-management-entry-temporary-password", "delete-ldap-credential-device"),
    kLdapMinimumList);
// Builds on the password updater, so it has 6 + 14 = 20 names, and a name added to either lower
// list reaches this role too.
constexpr auto kLdapMaintainerList =
    Join(List("edit-delete-ldap-management-entry", "edit-delete-ldap-management-login",
              "httpget-ldap-profile-attrs-setting", "httpget-ldap-profile-ppolicy", "view-file",
              "edit-delete-schedule"),
         kLdapPasswordUpdaterList);
// Starts again from the minimum, so a name added to the maintainer or the password updater does
// not reach the admin. The single "edit-delete-ldap" names a resource whose pattern takes in
// everything under "/p/ldap/".
constexpr auto kLdapAdminList =
    Join(List("view-private", "edit-delete-ldap", "edit-delete-ui-setting", "edit-delete-name",
              "edit-delete-script", "authfunc-ldap-auth-role", "edit-delete-schedule"),
         kLdapMinimumList);
// The base of the user and agent lists as well as a role's own list, so a change here alters three
// roles.
constexpr auto kSystemMinimumList = Join(List("view-history"), kLdapMinimumList);
// The deny entry comes before "view-private", whose pattern also matches the server setting and
// system paths; `mustNewACL` keeps the order written here.
constexpr auto kSystemUserList =
    Join(List("deny-get-setting-and-system", "view-private"), kSystemMinimumList);
constexpr auto kSystemAgentList =
    Join(List("edit-delete-entry", "edit-history", "view-setting-and-system"), kSystemMinimumList);
constexpr auto kSystemSuperadminList = List("edit-delete-private");
// Differs from the superadmin list only by the entry in front, which names "http-post" and
// "http-put" on the server setting and system paths.
constexpr auto kSystemAdminList = List("deny-post-put-setting-and-system", "edit-delete-private");
// Written out in full, so a change to the minimum does not reach this role. Its entry and history
// rules are the two that compare the request with the caller's own "dn".
constexpr auto kLdapUserList =
    List("authfunc-ldap-user-entry", "httpget-ldap-management-attrs-setting",
         "httpget-ldap-profile-attrs-setting", "httpget-ldap-profile-ppolicy", "view-ui-setting",
         "httppost-ldap-user-minimum", "httpget-me", "authfunc-ldap-user-history");

struct RoleRow {
  std::string_view name;
  std::string_view scope;
  // Views one of the constant lists above, which live as long as the program; a span lets lists of
  // different lengths share one row type.
  std::span<const std::string_view> access_controls;
};

// The order of the rows is the order that `systemRoleList` returns.
constexpr std::array<RoleRow, 10> kRoleRows{{
    {"system-minimum", "reserved", kSystemMinimumList},
    {"system-superadmin", "account-auth", kSystemSuperadminList},
    {"system-admin", "account-auth", kSystemAdminList},
    {"system-user", "account-auth", kSystemUserList},
    {"ldap-admin", "account-auth", kLdapAdminList},
    {"ldap-maintainer", "account-auth", kLdapMaintainerList},
    {"ldap-password-updater", "account-auth", kLdapPasswordUpdaterList},
    {"ldap-minimum", "account-auth", kLdapMinimumList},
    {"system-agent", "account-auth", kSystemAgentList},
    {"ldap-user", "ldap-auth", kLdapUserList},
}};

// --- Building --------------------------------------------------------------------------------

std::vector<rbac::SharedResource> BuildResources() {
  std::vector<rbac::SharedResource> resources;
  resources.reserve(kResourceRows.size());
  for (const ResourceRow& row : kResourceRows) {
    // A pattern that does not compile ends the program inside this call, so the vector holds
    // finished resources only, in row order.
    resources.push_back(roleutil::MustNewResource(row.name, row.pattern, row.key));
  }
  return resources;
}

// Takes only names that occur in the resource rows; any other would dereference the end of the
// list. The reference leads into the static vector, which is not changed once built.
const rbac::SharedResource& ResourceNamed(std::string_view name) {
  const std::span<const rbac::SharedResource> resources = systemResources();
  // Present: the rows are checked when the program is compiled.
  return *std::ranges::find_if(
      resources, [&](const rbac::SharedResource& resource) { return resource->Name() == name; });
}

// Copies the shared pointer and not the resource, so "view-private" and "edit-delete-private" hold
// the same "private" object.
AccessControlMap initAccessControl() {
  AccessControlMap access_controls;
  for (const AccessControlRow& row : kAccessControlRows) {
    rbac::AccessControl access_control{
        .Name = std::string(row.name), .Resource = ResourceNamed(row.resource), .Permissions = {}};
    for (std::string_view name : row.permissions.names) {
      if (!name.empty()) {
        // The pointer needs no test: `RowsResolve` found every non-empty name in
        // `kPermissionNames`, from which `Permissions` is made.
        access_control.Permissions.push_back(*FindPermission(name));
      }
    }
    access_controls.insert_or_assign(std::string(row.name), std::move(access_control));
  }
  return access_controls;
}

// The map points into the list, so the two are kept together and the list must not grow, shrink or
// be reordered once the map is filled. A copy of the whole would still point into the list it was
// copied from.
struct RoleTables {
  std::vector<rbac::Role> list;
  // `std::less<>` allows a lookup by `string_view` without making a string first.
  std::map<std::string, const rbac::Role*, std::less<>> by_name;
};

RoleTables initRole() {
  RoleTables tables;
  tables.list.reserve(kRoleRows.size());
  for (const RoleRow& row : kRoleRows) {
    // The first call of `mustNewACL` builds the access controls if they do not exist yet.
    tables.list.push_back(rbac::Role{.Name = std::string(row.name),
                                     .Scope = std::string(row.scope),
                                     .ACL = mustNewACL(row.access_controls)});
  }
  // The list is complete, so the addresses of its roles are final.
  for (const rbac::Role& role : tables.list) {
    tables.by_name.emplace(role.Name, &role);
  }
  // The pointers survive the return: the object is either built in place or moved, and a moved
  // vector leaves its elements where they are.
  return tables;
}

const RoleTables& Roles() {
  // The language runs this initialiser once, even if several threads arrive together; later calls
  // only read.
  static const RoleTables kTables = initRole();
  return kTables;
}

}  // namespace

// Matches one or more ASCII letters, digits, "_" or "-": "ann_1" fits, "ann.b" and the empty text
// do not. The static pointer keeps the pattern alive, so the reference may be held.
const re2::RE2& accountNamePattern() {
  static const std::shared_ptr<const re2::RE2> kPattern =
      roleutil::MustCompilePathPattern("^[0-9A-Za-z_-]+$");
  return *kPattern;
}

// Each permission uses one text as both name and type and has an empty script. The vector does not
// change after it is built, which keeps the pointers from `FindPermission` valid.
std::span<const rbac::Permission> Permissions() {
  static const std::vector<rbac::Permission> kPermissions = [] {
    std::vector<rbac::Permission> permissions;
    for (std::string_view name : kPermissionNames) {
      permissions.push_back(
          {.Name = std::string(name), .Type = std::string(name), .Script = std::string()});
    }
    return permissions;
  }();
  return kPermissions;
}

// The result points into the static table and belongs to it; an unknown name, the empty text
// included, gives nullptr.
const rbac::Permission* FindPermission(std::string_view name) {
  const std::span<const rbac::Permission> permissions = Permissions();
  const auto found = std::ranges::find(permissions, name, &rbac::Permission::Name);
  return found == permissions.end() ? nullptr : &*found;
}

std::span<const rbac::SharedResource> systemResources() {
  static const std::vector<rbac::SharedResource> kResources = BuildResources();
  return kResources;
}

// The first call also builds the resources and permissions. Neither of those may ever ask for the
// access controls in turn, since a static's initialiser must not re-enter itself.
const AccessControlMap& systemAccessControls() {
  static const AccessControlMap kAccessControls = initAccessControl();
  return kAccessControls;
}

const std::vector<rbac::Role>& systemRoleList() { return Roles().list; }

// Both getters show the same role objects, as the map points to the elements of `systemRoleList`.
const std::map<std::string, const rbac::Role*, std::less<>>& systemRoles() {
  return Roles().by_name;
}

// Copies the named access controls in the given order, repeats included; no names give an empty
// list. An unknown name ends the program whenever this is called, so it must not be given names
// that come from a request.
rbac::AccessControlList mustNewACL(std::span<const std::string_view> names) {
  const AccessControlMap& access_controls = systemAccessControls();
  rbac::AccessControlList list;
  list.reserve(names.size());
  for (std::string_view name : names) {
    const auto found = access_controls.find(name);
    if (found == access_controls.end()) {
      roleutil::StopStartUp(
          platform::Error::New(fmt::format("not found the access control: {}", name)));
    }
    list.push_back(found->second);
  }
  return list;
}

// The entity is built by value, so changing it does not touch the table. `Inherit` holds the
// role's own name: "ldap-user" comes back with both `Name` and `Inherit` set to "ldap-user".
std::optional<core::role::Entity> Get(std::string_view name) {
  const auto& roles = systemRoles();
  const auto found = roles.find(name);
  if (found == roles.end()) {
    return std::nullopt;
  }
  const rbac::Role& role = *found->second;
  return core::role::Entity{.Name = role.Name,
                            .Scope = role.Scope,
                            .Inherit = role.Name,
                            .AccessControls = role.ACL.Names(),
                            .Description = std::string()};
}

void StartUp() {
  // The static makes a second call do nothing. The steps go from the lower tables to the roles;
  // the getters would build them on demand anyway, but doing it here makes a bad pattern or name
  // end the program at start-up and not during a request.
  static const bool kDone = [] {
    static_cast<void>(accountNamePattern());
    static_cast<void>(systemResources());
    // Belongs inside the once-only block: registering again later would write to a table that
    // request threads read without a lock.
    initAuthorizeFunc();
    static_cast<void>(systemAccessControls());
    static_cast<void>(Roles());
    return true;
  }();
  static_cast<void>(kDone);
}

}  // namespace korva::server::api::role::systemrole
