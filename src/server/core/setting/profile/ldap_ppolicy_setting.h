// LDAPPPolicySetting: a password-policy profile: a policy rule together with the users it
// covers, named by a distinguished-name suffix and a target query.
//
// It is the "ppolicy" member of every login reply, read and written as a plain JSON object;
// reading it decodes and parses the target query (server/core/query/query.h), so a target
// query that does not parse refuses the whole profile. `Match` tells whether a user falls
// under the profile.
//
// A plain record; once read it may be evaluated on any number of threads at once.
#pragma once

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/core/entry/records.h"
#include "server/core/ppolicy/constraint.h"
#include "server/core/query/query.h"

namespace korva::server::core::setting::profile {

struct LDAPPPolicySetting {
  std::string ID;
  std::string Name;
  ppolicy::Constraint Rule;
  std::string TargetBase;
  core::query::Query TargetQuery;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("id", &LDAPPPolicySetting::ID),
                      json::Member("name", &LDAPPPolicySetting::Name),
                      json::Member("rule", &LDAPPPolicySetting::Rule),
                      json::Member("targetBase", &LDAPPPolicySetting::TargetBase),
                      json::Member("targetQuery", &LDAPPPolicySetting::TargetQuery)};
  }

  // True when the user's distinguished name ends with `TargetBase`, byte for byte (letter case
  // counts, no comma boundary is needed, the empty base covers every name) and the user
  // satisfies the target query. A profile whose target query holds no parsed form (it was
  // never decoded, or it did not parse) covers nobody, with a Warn line: a condition that
  // cannot be read is not taken to cover everyone.
  bool Match(const entry::User& user) const;
};

}  // namespace korva::server::core::setting::profile
