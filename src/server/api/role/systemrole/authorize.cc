/*
 * Decides whether a request may pass, by rules that `initAuthorizeFunc` enters in the shared table
 * under their names. A rule tests path and method first and then, where these do not settle it,
 * compares values from the rule context, the body or the role store. `EveryQuery` applies a test
 * to the "query" members of a body, and `WithCallerDNAndBody` fetches the caller's "dn" and the
 * body together.
 */
#include "server/api/role/systemrole/authorize.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/logger.h"
#include "server/api/role/roleutil/authorize_funcs.h"
#include "server/api/role/roleutil/path.h"
#include "server/api/role/roleutil/query_value.h"
#include "server/api/role/roleutil/rule_context.h"
#include "server/core/history/entity.h"
#include "server/core/role/names.h"

namespace korva::server::api::role::systemrole {
namespace {

namespace log = platform::log;
namespace lq = lib::query;
using roleutil::MemberOf;
using roleutil::RuleContextOf;

bool systemAccountMinimum(const platform::Context& context, std::string_view path,
                          std::string_view method) {
  if (!path.starts_with("/p/account") || method == "DELETE") {
    return false;
  }
  // Has to come before the segment test, which would take "logout" for a user name and compare it
  // with the caller's.
  if (path == "/p/account/logout" && method == "POST") {
    return true;
  }
  // Also turns away paths that merely share the opening text: "/p/accounts/ann" passes the first
  // test but does not begin with "/p/account/".
  const std::optional<std::string_view> part = roleutil::GetPartInPath(path, "/p/account/");
  if (!part) {
    return false;
  }
  const internal::constant::RuleContext* rule_context = RuleContextOf(context);
  const auto* user_name = MemberOf<std::string>(rule_context, "userName");
  if (user_name == nullptr) {
    return false;
  }
  // Only this kind of request has its body read; the others are decided by the user name in the
  // path.
  if (path.ends_with("/attribute") && method == "PUT") {
    const std::optional<lq::Map> body = roleutil::ReadBody(rule_context);
    if (!body) {
      return false;
    }
    // Only the caller's own role may stand in the body; the empty text leaves it unchanged.
    for (const lq::Value* requested : roleutil::MembersFor(*body, "roleName")) {
      // A value that is not text leaves `text` null and is refused further down, so {"roleName":
      // 1} does not count as unchanged.
      const auto* text = requested->Get<std::string>();
      if (text != nullptr && text->empty()) {
        continue;
      }
      // Looked up only when a role is really asked for, so a body without one does not need the
      // caller's role to be known.
      const auto* role_name = MemberOf<std::string>(rule_context, "roleName");
      if (role_name == nullptr) {
        return false;
      }
      if (text == nullptr || *text != *role_name) {
        log::Error("not allow updating role",
                   log::Attr{"reqRoleName", roleutil::LogValueOf(*requested)},
                   log::String("roleName", *role_name));
        return false;
      }
    }
  }
  // For the user "ann", "/p/account/ann/password" passes and "/p/account/bob" does not; letter
  // case counts.
  return *part == *user_name;
}

// The history listings a directory user with the least rights may see: these types only.
constexpr std::array<std::string_view, 4> kMinimumHistoryTypes = {
    core::history::kAuth, core::history::kCSVResult, core::history::kIDFederation,
    core::history::kLDAPOperation};

// Whether `body` has a "query" and every member read as it is an object that passes `test`.
template <typename Test>
bool EveryQuery(const lq::Map& body, const Test& test) {
  const std::vector<const lq::Value*> queries = roleutil::MembersFor(body, "query");
  // The empty case is refused explicitly, since `all_of` would accept it and a body without
  // "query" would pass untested.
  return !queries.empty() && std::ranges::all_of(queries, [&](const lq::Value* query) {
    const auto* object = query->Get<lq::Map>();
    return object != nullptr && test(*object);
  });
}

bool systemLdapMinimumHistory(const platform::Context& context, std::string_view path,
                              std::string_view method) {
  if (!path.starts_with("/p/histories") || method != "GET") {
    return false;
  }
  const std::optional<lq::Map> body = roleutil::ReadBody(RuleContextOf(context));
  // If the body holds both "query" and "Query", each must keep to the allowed types; one good
  // member does not excuse the other.
  return body && EveryQuery(*body, [](const lq::Map& query) {
           return roleutil::HasValueInQuery(query, "type", kMinimumHistoryTypes);
         });
}

// The proof depends on the method. A delete is judged by the scope of the stored role, a create or
// change by the "inherit" text in its body, and other methods are refused.
bool systemLdapAuthCustomRole(const platform::Context& context, std::string_view path,
                              std::string_view method) {
  if (!path.starts_with("/p/role/custom")) {
    return false;
  }
  if (method == "DELETE") {
    const roleutil::RoleInPath role = roleutil::GetRoleName(path);
    // A path that is no role path gives an empty name, so a delete on "/p/role/custom" itself is
    // refused before the store is asked.
    return !role.name.empty() &&
           roleutil::IsRoleScope(context, role.name, core::role::kLdapAuthScope);
  }
  if (method == "POST" || method == "PUT") {
    const std::optional<lq::Map> body = roleutil::ReadBody(RuleContextOf(context));
    return body && roleutil::HoldsText(*body, "inherit", "ldap-user");
  }
  return false;
}

// Takes the caller's distinguished name, then reads the body, and grants what `decide` grants
// of the two; refuses when either is missing.
template <typename Decide>
bool WithCallerDNAndBody(const platform::Context& context, const Decide& decide) {
  const internal::constant::RuleContext* rule_context = RuleContextOf(context);
  const auto* dn = MemberOf<std::string>(rule_context, "dn");
  // Tested before the body is read, so a caller without a "dn" is refused with the request's
  // stream untouched.
  if (dn == nullptr) {
    return false;
  }
  const std::optional<lq::Map> body = roleutil::ReadBody(rule_context);
  return body && decide(*dn, *body);
}

// Whether the query member `key` (exact: a field name of the query) is the text `expected`.
bool TextIs(const lq::Map& query, const std::string& key, std::string_view expected) {
  // A key such as "detail.dn" is one whole member name with a dot in it; {"detail": {"dn": "x"}}
  // does not match.
  const auto found = query.find(key);
  if (found == query.end()) {
    return false;
  }
  const auto* text = found->second.Get<std::string>();
  return text != nullptr && *text == expected;
}

bool systemLdapUserEntry(const platform::Context& context, std::string_view path,
                         std::string_view method) {
  if (!path.starts_with("/p/ldap/profile/entry")) {
    return false;
  }
  // Settled by path and method alone, before the "dn" and the body are asked for.
  if (path == "/p/ldap/profile/entry/passkey" && method == "DELETE") {
    return true;
  }
  return WithCallerDNAndBody(context, [](const std::string& dn, const lq::Map& body) {
    return roleutil::HoldsText(body, "dn", dn);
  });
}

bool systemLdapUserHistory(const platform::Context& context, std::string_view path,
                           std::string_view method) {
  if (!path.starts_with("/p/histories") || method != "GET") {
    return false;
  }
  return WithCallerDNAndBody(context, [](const std::string& dn, const lq::Map& body) {
    return EveryQuery(body, [&](const lq::Map& query) {
      // Both must be plain texts directly in the query; an operator object in the place of either
      // is refused.
      return TextIs(query, "detail.authType", "ldap") && TextIs(query, "detail.dn", dn);
    });
  });
}

}  // namespace

// The names must equal, letter for letter, the keys in the resource rows of system_role.cc, which
// repeat them as literals.
void initAuthorizeFunc() {
  roleutil::RegisterAuthorizeFunc(std::string(kSystemAccountMinimum), systemAccountMinimum);
  roleutil::RegisterAuthorizeFunc(std::string(kSystemLdapMinimumHistory), systemLdapMinimumHistory);
  roleutil::RegisterAuthorizeFunc(std::string(kSystemLdapAuthCustomRole), systemLdapAuthCustomRole);
  roleutil::RegisterAuthorizeFunc(std::string(kSystemLdapUserEntry), systemLdapUserEntry);
  roleutil::RegisterAuthorizeFunc(std::string(kSystemLdapUserHistory), systemLdapUserHistory);
}

}  // namespace korva::server::api::role::systemrole
