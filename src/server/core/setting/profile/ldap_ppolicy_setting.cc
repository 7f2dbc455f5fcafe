/*
 * Decides whether a password-policy profile covers a user, testing the name suffix first so that
 * the query is evaluated only for users under the base.
 */
#include "server/core/setting/profile/ldap_ppolicy_setting.h"

#include "platform/log/logger.h"
#include "server/core/entry/filter.h"

namespace korva::server::core::setting::profile {

namespace log = platform::log;

bool LDAPPPolicySetting::Match(const entry::User& user) const {
  // With base "dc=x", the name "cn=a,dc=x" passes and "cn=a,DC=x" does not.
  if (!user.GetDN().ends_with(TargetBase)) {
    return false;
  }
  const std::optional<lib::query::DefaultQuery>& target = TargetQuery.Parsed();
  if (!target) {
    log::Warn("password policy profile has no parsed target query", log::String("id", ID));
    return false;
  }
  return entry::EntryFilter().Match(user, *target);
}

}  // namespace korva::server::core::setting::profile
