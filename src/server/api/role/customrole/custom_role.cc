/*
 * Builds the resources and access controls for custom roles from constant rows. customResources
 * turns the resource rows into shared resources in row order; initAccessControl then joins each
 * access control row to its resource by index and stores the result by name, along with the set
 * and the sorted list of names. The permissions are copied from systemrole, whose tables must
 * therefore exist first. The tables are function-local statics, built on first use and unchanged
 * afterwards; StartUp forces them in order and registers the rules before the access controls are
 * built.
 */
#include "server/api/role/customrole/custom_role.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "server/api/role/customrole/authorize.h"
#include "server/api/role/roleutil/fixed_list.h"
#include "server/api/role/roleutil/resource_pattern.h"
#include "server/api/role/systemrole/system_role.h"

namespace korva::server::api::role::customrole {
namespace {

namespace rbac = lib::rbac;
using roleutil::Join;
using roleutil::List;

// --- Resources -------------------------------------------------------------------------------

// The resources by their place in `kResourceRows`.
enum ResourceIndex : std::size_t {
  // The values index customResources(), so their order must match kResourceRows:
  // kBundledLdapEntryByCSV is 2, the third row. A row inserted in only one of the two places would
  // tie access controls to the wrong resource.
  kBundledLdapEntry,
  kBundledLdapEntryDeletingCredentials,
  kBundledLdapEntryByCSV,
  kBundledLdapSetting,
  kLdapAuthScopedRole,
};

struct ResourceRow {
  std::string_view name;
  std::string_view key;
  // A view, not a copy: the suffix list must outlive the row, as the namespace-scope constants
  // below do.
  std::span<const std::string_view> suffixes;
};

constexpr auto kBundledLdapEntrySuffixes =
    List("ldap/profile/entry/totp", "ldap/management/entry", "ldap/management/entry/.*",
         "ldap/management/members", "ldap/management/member");
// Adds only the profile passkey path; the management one, "ldap/management/entry/passkey", already
// falls under "ldap/management/entry/.*".
constexpr auto kBundledLdapEntryWithPasskeySuffixes =
    Join(List("ldap/profile/entry/passkey"), kBundledLdapEntrySuffixes);
constexpr auto kBundledLdapEntryByCSVSuffixes =
    List("ldap/management/csv/.*", "files", "file/download/.*");
constexpr auto kBundledLdapSettingSuffixes =
    List("ldap/management/setting/.*", "ldap/profile/setting/.*", "name", "name/.*", "script/.*");
constexpr auto kLdapAuthScopedRoleSuffixes =
    List("roles/system/.*", "roles/custom/.*", "role/system/.*", "role/custom/.*");

// The custom keys must equal the constants in authorize.h letter for letter, since the rules are
// registered under those. The two "bundled-ldap-entry" rows are told apart by their index.
constexpr std::array<ResourceRow, 5> kResourceRows{{
    {"bundled-ldap-entry", "allow", kBundledLdapEntrySuffixes},
    {"bundled-ldap-entry", "custom-delete-credentials", kBundledLdapEntryWithPasskeySuffixes},
    {"bundled-ldap-entry-by-csv", "custom-edit-ldap-entry-by-csv", kBundledLdapEntryByCSVSuffixes},
    {"bundled-ldap-setting", "allow", kBundledLdapSettingSuffixes},
    {"ldap-auth-scoped-role", "custom-view-roles-with-ldap-auth", kLdapAuthScopedRoleSuffixes},
}};

// --- Access controls -------------------------------------------------------------------------

enum class Grant {
  // No permission: the resource's rule decides.
  kByRule,
  // The one permission that the word names.
  kPermission,
};

// Named "<word>-<resource name>".
struct AccessControlRow {
  std::string_view word;
  ResourceIndex resource;
  Grant grant;
};

// The grant must fit the resource's key: kByRule goes with the custom keys, kPermission with
// "allow". Word and resource name together must be unique, because a later duplicate would replace
// the earlier entry; the two "bundled-ldap-entry" resources therefore use different words. Keep
// the array size equal to the rows: a spare element would have an empty word and index 0, and
// register "-bundled-ldap-entry".
constexpr std::array<AccessControlRow, 8> kAccessControlRows{{
    {"edit", kBundledLdapEntryByCSV, Grant::kByRule},
    {"view", kBundledLdapEntry, Grant::kPermission},
    {"edit", kBundledLdapEntryDeletingCredentials, Grant::kByRule},
    {"delete", kBundledLdapEntry, Grant::kPermission},
    {"view", kBundledLdapSetting, Grant::kPermission},
    {"edit", kBundledLdapSetting, Grant::kPermission},
    {"delete", kBundledLdapSetting, Grant::kPermission},
    {"view", kLdapAuthScopedRole, Grant::kByRule},
}};

// --- Building --------------------------------------------------------------------------------

struct AccessControlTables {
  AccessControlMap access_controls;
  std::set<std::string, std::less<>> names;
  std::vector<std::string> sorted_names;
};

void enter(AccessControlTables& tables, rbac::AccessControl access_control) {
  tables.names.insert(access_control.Name);
  // The key is a separate copy because the record, its own name included, is moved into the map by
  // the same call.
  std::string name = access_control.Name;
  tables.access_controls.insert_or_assign(std::move(name), std::move(access_control));
}

void registerAccessControlWithAuthKey(AccessControlTables& tables, std::string_view word,
                                      const rbac::SharedResource& resource) {
  // With the permissions empty, the word lives on only in the name, such as
  // "edit-bundled-ldap-entry-by-csv".
  enter(tables, rbac::AccessControl{.Name = fmt::format("{}-{}", word, resource->Name()),
                                    .Resource = resource,
                                    .Permissions = {}});
}

void registerSingleAccessControl(AccessControlTables& tables, const rbac::Permission& permission,
                                 const rbac::SharedResource& resource) {
  enter(tables, rbac::AccessControl{.Name = fmt::format("{}-{}", permission.Name, resource->Name()),
                                    .Resource = resource,
                                    .Permissions = {permission}});
}

const rbac::Permission& CustomPermission(std::string_view word) {
  // The search result is dereferenced directly, so a new word for a kPermission row must first be
  // added to customPermissions.
  const std::span<const rbac::Permission> permissions = customPermissions();
  // Present: the rows name only "view", "edit" and "delete".
  return *std::ranges::find(permissions, word, &rbac::Permission::Name);
}

AccessControlTables initAccessControl() {
  AccessControlTables tables;
  const std::span<const rbac::SharedResource> resources = customResources();
  for (const AccessControlRow& row : kAccessControlRows) {
    const rbac::SharedResource& resource = resources[row.resource];
    if (row.grant == Grant::kByRule) {
      registerAccessControlWithAuthKey(tables, row.word, resource);
    } else {
      registerSingleAccessControl(tables, CustomPermission(row.word), resource);
    }
  }
  // The set holds its names in sorted order already.
  tables.sorted_names.assign(tables.names.begin(), tables.names.end());
  return tables;
}

const AccessControlTables& Tables() {
  static const AccessControlTables kTables = initAccessControl();
  return kTables;
}

}  // namespace

std::span<const rbac::Permission> customPermissions() {
  static const std::vector<rbac::Permission> kPermissions = [] {
    std::vector<rbac::Permission> permissions;
    for (std::string_view name : List("view", "edit", "delete")) {
      // Dereferenced directly as well: the system permissions must already contain each of the
      // three names.
      permissions.push_back(*systemrole::FindPermission(name));
    }
    return permissions;
  }();
  return kPermissions;
}

rbac::SharedResource newSimpleResourceWithAuthKey(std::string_view name,
                                                  std::span<const std::string_view> suffixes,
                                                  std::string_view key) {
  return roleutil::MustNewResource(name, roleutil::GetSimpleResourcePattern(suffixes), key);
}

std::span<const rbac::SharedResource> customResources() {
  static const std::vector<rbac::SharedResource> kResources = [] {
    std::vector<rbac::SharedResource> resources;
    for (const ResourceRow& row : kResourceRows) {
      resources.push_back(newSimpleResourceWithAuthKey(row.name, row.suffixes, row.key));
    }
    return resources;
  }();
  return kResources;
}

const AccessControlMap& customAccessControls() { return Tables().access_controls; }

const std::set<std::string, std::less<>>& customAccessControlNameSet() { return Tables().names; }

const std::vector<std::string>& customAccessControlNames() { return Tables().sorted_names; }

void StartUp() {
  // The initializer of the static runs once, so later calls neither register the rules again nor
  // rebuild anything. The rules go in before Tables(), so the custom keys have their functions by
  // the time StartUp builds the access controls.
  static const bool kDone = [] {
    static_cast<void>(customPermissions());
    static_cast<void>(customResources());
    initAuthorizeFunc();
    static_cast<void>(Tables());
    return true;
  }();
  static_cast<void>(kDone);
}

}  // namespace korva::server::api::role::customrole
