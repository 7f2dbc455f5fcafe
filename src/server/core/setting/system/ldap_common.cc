/*
 * Turns one JSON document into tested directory settings and hands them on as configuration parts
 * and log attributes. `ReadJSON` drives the work: the plain members first, then the tests of an
 * enabled directory, then the live check if no test failed, and last `SetInternals`, which derives
 * the lower-case names and the group filter. `ToOperationConfig` and `LogValue` copy those derived
 * members as they stand, so code that changes a member by hand must call `SetInternals` again
 * before using either.
 */
#include "server/core/setting/system/ldap_common.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "server/core/setting/system/directory_servers.h"
#include "server/lib/conv/field_errors.h"
#include "server/lib/text/unicode.h"

namespace korva::server::core::setting::system {
namespace {

// The attributes whose values are never logged, ahead of any configured ones.
constexpr std::string_view kNeverLoggedAttributes[] = {"userpassword", "unicodepwd"};

// The least user and group number of an enabled directory.
constexpr std::uint32_t kMinimumIDNumber = 1000;

}  // namespace

// A failed test or live check does not roll the members back: the record then holds the new values
// and freshly derived members beside the returned error, so a caller must look at the error before
// using the record.
platform::Error LDAPCommon::ReadJSON(const platform::json::Document& document) {
  // A failed plain reading ends here, so the tests never judge members that were not properly read
  // and no server is dialled for them.
  if (std::optional<platform::Error> failed = ReadMembers(document, *this)) {
    return *failed;
  }
  std::vector<platform::Error> errors;
  // A disabled directory may be left blank or half filled in; it is neither tested nor dialled.
  if (Enabled) {
    // The conditions are all evaluated while the table is built, and the order of its rows is the
    // order of the reported errors. The number tests are strict: 999 fails, 1000 passes.
    const struct {
      bool failed;
      std::string_view key;
      std::string_view message;
    } tests[] = {
        {UserUniqueAttribute.empty(), "userUniqueAttribute", "require user unique attribute"},
        {GroupUniqueAttribute.empty(), "groupUniqueAttribute", "require group unique attribute"},
        {GroupMemberAttribute.empty(), "groupMemberAttribute", "require group member attribute"},
        {GroupMemberValueFormat.empty(), "groupMemberValueFormat",
         "require group member value format"},
        {SearchBase.empty(), "searchBase", "require search base"},
        {UserSearchBase.empty(), "userSearchBase", "require user search base"},
        {UserSearchFilter.empty(), "userSearchFilter", "require user search filter"},
        {GroupSearchBase.empty(), "groupSearchBase", "require group search base"},
        {GroupSearchFilter.empty(), "groupSearchFilter", "require group search filter"},
        {MinimumUIDNumber < kMinimumIDNumber, "minimumUIDNumber",
         "minimum uid number must be 1000 or greater"},
        {MinimumGIDNumber < kMinimumIDNumber, "minimumGIDNumber",
         "minimum gid number must be 1000 or greater"},
    };
    // Goes through the whole table instead of stopping at the first failure. An empty `SearchBase`
    // together with a `MinimumUIDNumber` of 500 gives two errors, "searchBase" and then
    // "minimumUIDNumber".
    for (const auto& test : tests) {
      if (test.failed) {
        errors.push_back(
            lib::conv::NewFieldError(std::string(test.key), std::string(test.message)));
      }
    }
    // Dialling blocks, so it waits until the settings are complete. A passed check puts an empty
    // error in the list, and the join below has to count that as no error.
    if (errors.empty()) {
      errors.push_back(canAccessLDAP(ToConnectionConfig()));
    }
  }
  // Can follow the live check because connecting needs none of the derived members. It stands
  // outside the `Enabled` branch so that a disabled directory gets derived members matching its
  // texts too.
  SetInternals();
  return platform::Error::Join(std::move(errors));
}

// Tests nothing, so blank members give odd but harmless texts: with no group filter and no member
// attribute the filter becomes "(&(=%s))".
void LDAPCommon::SetInternals() {
  // Lowers the effective base, not the entered one. With `CredentialsSearchBase` empty and
  // `SearchBase` "DC=Example,DC=Com" the result is "ou=credentials,dc=example,dc=com"; a given
  // base is lowered here because the getter returns it as entered.
  LowerCredentialsDN = lib::text::ToLower(GetCredentialsSearchBase());
  LowerSearchBase = lib::text::ToLower(SearchBase);
  LowerUserSearchBase = lib::text::ToLower(UserSearchBase);
  LowerGroupSearchBase = lib::text::ToLower(GroupSearchBase);
  LowerExcludeLoggingAttributes = GetLowerExcludeLoggingAttributes();
  // The group filter goes in bare and must bring its own parentheses: "(objectClass=posixGroup)"
  // with "memberUid" gives "(&(objectClass=posixGroup)(memberUid=%s))". The formatter replaces
  // braces alone, so "%s" survives for the later member value.
  GroupsByMemberFilterTemeplate =
      fmt::format("(&{}({}=%s))", GroupSearchFilter, GroupMemberAttribute);
}

std::string LDAPCommon::GetCredentialsSearchBase() const {
  return CredentialsBaseOf(CredentialsSearchBase, SearchBase);
}

// Duplicates are kept: a configured "userPassword" yields "userpassword", "unicodepwd",
// "userpassword", which does no harm in a list of names to hide.
std::vector<std::string> LDAPCommon::GetLowerExcludeLoggingAttributes() const {
  std::vector<std::string> names(std::begin(kNeverLoggedAttributes),
                                 std::end(kNeverLoggedAttributes));
  for (const std::string& name : ExcludeLoggingAttributes.ToValue()) {
    names.push_back(lib::text::ToLower(name));
  }
  return names;
}

config::LDAPConnection LDAPCommon::ToConnectionConfig() const { return ToConnection(Enabled); }

// Carries both forms of the credentials base: the entered one, possibly empty, and
// `LowerCredentialsDN`, in which the default is already filled in.
config::LDAPOperation LDAPCommon::ToOperationConfig() const {
  return config::LDAPOperation{.UserUniqueAttribute = UserUniqueAttribute,
                               .GroupUniqueAttribute = GroupUniqueAttribute,
                               .GroupMemberAttribute = GroupMemberAttribute,
                               .GroupMemberValueFormat = GroupMemberValueFormat,
                               .SearchBase = SearchBase,
                               .CredentialsSearchBase = CredentialsSearchBase,
                               .UserSearchBase = UserSearchBase,
                               .UserSearchFilter = UserSearchFilter,
                               .GroupSearchBase = GroupSearchBase,
                               .GroupSearchFilter = GroupSearchFilter,
                               .ExcludeLoggingAttributes = ExcludeLoggingAttributes.ToValue(),
                               .MinimumUIDNumber = MinimumUIDNumber,
                               .MinimumGIDNumber = MinimumGIDNumber,
                               .LowerCredentialsDN = LowerCredentialsDN,
                               .LowerSearchBase = LowerSearchBase,
                               .LowerUserSearchBase = LowerUserSearchBase,
                               .LowerGroupSearchBase = LowerGroupSearchBase,
                               .LowerExcludeLoggingAttributes = LowerExcludeLoggingAttributes,
                               .GroupsByMemberFilterTemeplate = GroupsByMemberFilterTemeplate};
}

// The interval comes from the caller because these shared settings have none: the OpenLDAP section
// passes zero, the Active Directory section its own "pollingTime".
config::LDAPAgent LDAPCommon::ToAgentConfig(platform::Duration polling_time) const {
  return config::LDAPAgent{.ExcludeAttributes = ExcludeAttributes.ToValue(),
                           .UserGroupLinkAttribute = UserGroupLinkAttribute,
                           .PollingTime = polling_time};
}

platform::log::Value LDAPCommon::LogValue() const {
  namespace log = platform::log;
  std::vector<log::Attr> attrs{log::Bool("enabled", Enabled)};
  // The server attributes come from `LogAttrs`, which has already masked the bind password;
  // logging `BindPasswd` separately here would need the same care.
  std::ranges::move(LogAttrs(), std::back_inserter(attrs));
  attrs.insert(attrs.end(),
               {log::String("userUniqueAttribute", UserUniqueAttribute),
                log::String("groupUniqueAttribute", GroupUniqueAttribute),
                log::String("groupMemberAttribute", GroupMemberAttribute),
                log::String("groupMemberValueFormat", GroupMemberValueFormat),
                log::String("searchBase", SearchBase),
                log::String("credentialsSearchBase", CredentialsSearchBase),
                log::String("userSearchBase", UserSearchBase),
                log::String("userSearchFilter", UserSearchFilter),
                log::String("groupSearchBase", GroupSearchBase),
                log::String("groupSearchFilter", GroupSearchFilter),
                log::Any("excludeLoggingAttributes", ExcludeLoggingAttributes),
                log::Any("excludeAttributes", ExcludeAttributes),
                log::String("userGroupLinkAttribute", UserGroupLinkAttribute),
                log::Any("minimumUIDNumber", MinimumUIDNumber),
                log::Any("minimumGIDNumber", MinimumGIDNumber),
                log::String("lowerCredentialsDN", LowerCredentialsDN),
                log::String("lowerSearchBase", LowerSearchBase),
                log::String("lowerUserSearchBase", LowerUserSearchBase),
                log::String("lowerGroupSearchBase", LowerGroupSearchBase),
                {"lowerExcludeLoggingAttributes", log::TextList(LowerExcludeLoggingAttributes)},
                log::String("groupsByMemberFilterTemeplate", GroupsByMemberFilterTemeplate)});
  return log::Value::Group(std::move(attrs));
}

}  // namespace korva::server::core::setting::system
