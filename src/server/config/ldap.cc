/*
 * Group membership turns on one test, whether the member attribute is `memberUid` in any case:
 * both normalizing a member value and finding a user's own member value branch on it. Under
 * distinguished names, `GetUserMemberID` returns the name as the entry carries it, so it has to go
 * through `NormalizeGroupMemberValue` before it is compared with a normalized value. The JSON form
 * is separate and reads the record only.
 */
#include "server/config/ldap.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "server/lib/dn/dn.h"
#include "server/lib/text/unicode.h"

namespace korva::server::config {
namespace {

constexpr std::string_view kMemberUIDAttribute = "memberUid";

}  // namespace

bool LDAPOperation::ListsMembersByUID() const {
  return lib::text::EqualFold(GroupMemberAttribute, kMemberUIDAttribute);
}

platform::Result<std::string> LDAPOperation::NormalizeGroupMemberValue(
    std::string_view value) const {
  // A user identifier such as "alice" has no attribute=value form, so it bypasses the name parser
  // and keeps its case.
  if (ListsMembersByUID()) {
    return std::string(value);
  }
  platform::Result<std::string> normal = lib::dn::Normalize(value);
  if (!normal) {
    return platform::Fail(platform::Error::Wrap("failed to normalize dn string", normal.error()));
  }
  return normal;
}

platform::Result<std::string> LDAPOperation::GetUserMemberID(
    const platform::ldap::Entry& entry) const {
  if (!ListsMembersByUID()) {
    return entry.DN;
  }
  const auto attribute =
      std::ranges::find_if(entry.Attributes, [&](const platform::ldap::Attribute& candidate) {
        return lib::text::EqualFold(candidate.Name, UserUniqueAttribute);
      });
  // The emptiness test has to come before `front()`, which is undefined on an empty list. If the
  // first matching attribute has no values, a later one of the same name is not tried.
  if (attribute == entry.Attributes.end() || attribute->Values.empty()) {
    return platform::Fail(
        platform::Error::New(fmt::format("failed to get uid from attr: {}", entry.DN)));
  }
  return attribute->Values.front();
}

platform::Result<std::string> LDAP::MarshalJSON() const {
  // In byte order of the keys.
  const std::pair<std::string_view, const std::string*> members[] = {
      {"credentialsSearchBase", &CredentialsSearchBase},
      {"groupMemberAttribute", &GroupMemberAttribute},
      {"groupMemberValueFormat", &GroupMemberValueFormat},
      {"groupSearchBase", &GroupSearchBase},
      {"groupSearchFilter", &GroupSearchFilter},
      {"groupUniqueAttribute", &GroupUniqueAttribute},
      {"searchBase", &SearchBase},
      {"serverType", &ServerType},
      {"userSearchBase", &UserSearchBase},
      {"userSearchFilter", &UserSearchFilter},
      {"userUniqueAttribute", &UserUniqueAttribute},
  };
  platform::json::Writer out(platform::json::HTMLEscape::kKeep);
  out.BeginObject();
  // Members are written in array order without sorting, so a new key has to be inserted at its
  // sorted place above.
  for (const auto& [key, value] : members) {
    out.Key(key);
    out.String(*value);
  }
  out.EndObject();
  return out.Take() + "\n";
}

}  // namespace korva::server::config
