// LDAPCommon: the directory settings that the two source sections, "sourceOpenLDAP" and
// "sourceActiveDirectory", share (directory_sources.h embeds it): where the directory servers
// are and how to bind, which attributes, bases and filters describe users and groups, what is
// never logged and what a polling agent leaves out.
//
// Read from JSON, the 23 keyed members are read plainly, each through its own type's reader; a
// failure gives the per-member errors (section.h) and nothing else. An enabled directory must
// then name its unique, member and member-value attributes, its bases and its filters, and
// number users and groups from 1000 up, each failing test an error of its own in that order;
// when all pass, the live check (directory_servers.h) must pass too, its error being then the
// only one. After every plain reading that succeeded, the six derived members are computed
// anew (`SetInternals`), whatever the tests and the check gave; they are never read from the
// input and never written to it.
//
// Converts into the parts of the directory client's configuration (server/config/ldap.h).
// Logs itself with the bind password as "***"; every other member is logged in clear.
//
// A plain record; any thread. Reading an enabled directory blocks for the live check.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/config/ldap.h"
#include "server/core/setting/system/directory_servers.h"
#include "server/core/setting/system/section.h"
#include "server/core/setting/system/string_array.h"

namespace korva::server::core::setting::system {

// Its servers' members, "scheme" to "clientPoolSize", come from `DirectoryServers`.
struct LDAPCommon : Section<LDAPCommon>, DirectoryServers {
  bool Enabled = false;
  std::string UserUniqueAttribute;
  std::string GroupUniqueAttribute;
  std::string GroupMemberAttribute;
  std::string GroupMemberValueFormat;
  std::string SearchBase;
  // Empty: the default of `GetCredentialsSearchBase`.
  std::string CredentialsSearchBase;
  std::string UserSearchBase;
  std::string UserSearchFilter;
  std::string GroupSearchBase;
  std::string GroupSearchFilter;
  // Logged without their values, beside the two that never are.
  StringArray ExcludeLoggingAttributes;
  // Left out by a polling agent.
  StringArray ExcludeAttributes;
  std::string UserGroupLinkAttribute;
  // At least 1000 when enabled.
  std::uint32_t MinimumUIDNumber = 0;
  std::uint32_t MinimumGIDNumber = 0;

  // Derived (`SetInternals`).
  std::string LowerCredentialsDN;
  std::string LowerSearchBase;
  std::string LowerUserSearchBase;
  std::string LowerGroupSearchBase;
  std::vector<std::string> LowerExcludeLoggingAttributes;
  // The filter of the groups of one member, its "%s" standing for the member value. (The
  // member's name is spelled so in the configuration too.)
  std::string GroupsByMemberFilterTemeplate;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    using C = LDAPCommon;
    return std::tuple_cat(
        std::tuple{json::Member("enabled", &C::Enabled)}, JsonFieldsOf<C>(),
        std::tuple{json::Member("userUniqueAttribute", &C::UserUniqueAttribute),
                   json::Member("groupUniqueAttribute", &C::GroupUniqueAttribute),
                   json::Member("groupMemberAttribute", &C::GroupMemberAttribute),
                   json::Member("groupMemberValueFormat", &C::GroupMemberValueFormat),
                   json::Member("searchBase", &C::SearchBase),
                   json::Member("credentialsSearchBase", &C::CredentialsSearchBase),
                   json::Member("userSearchBase", &C::UserSearchBase),
                   json::Member("userSearchFilter", &C::UserSearchFilter),
                   json::Member("groupSearchBase", &C::GroupSearchBase),
                   json::Member("groupSearchFilter", &C::GroupSearchFilter),
                   json::Member("excludeLoggingAttributes", &C::ExcludeLoggingAttributes),
                   json::Member("excludeAttributes", &C::ExcludeAttributes),
                   json::Member("userGroupLinkAttribute", &C::UserGroupLinkAttribute),
                   json::Member("minimumUIDNumber", &C::MinimumUIDNumber),
                   json::Member("minimumGIDNumber", &C::MinimumGIDNumber)});
  }

  // The per-member errors; or, for an enabled directory, the failed tests ("require user unique
  // attribute" ... "minimum gid number must be 1000 or greater"), or else the live check's.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null reads as a disabled directory.
  static constexpr bool kJsonReadsNull = true;

  // Fills the six derived members from the others.
  void SetInternals();
  // "credentialsSearchBase" as given, or "ou=credentials," and "searchBase" in lower case.
  std::string GetCredentialsSearchBase() const;
  // "userpassword", "unicodepwd", then each of "excludeLoggingAttributes" in lower case.
  std::vector<std::string> GetLowerExcludeLoggingAttributes() const;

  config::LDAPConnection ToConnectionConfig() const;
  // The texts as entered ("credentialsSearchBase" empty when not given) and the derived
  // members as they stand.
  config::LDAPOperation ToOperationConfig() const;
  config::LDAPAgent ToAgentConfig(platform::Duration polling_time) const;

  // The 29 members, in order.
  platform::log::Value LogValue() const;
};

}  // namespace korva::server::core::setting::system
