// The request-context key under which the server's request handling puts the rule context
// before any access rule runs, and the rule context itself.
//
// The rule context is a map from text to any value. Its members, and the kinds the access rules
// take them in (a member of any other kind counts as absent):
//   "request"     std::shared_ptr<platform::http::ServerRequest>, the request being decided;
//                 a rule may read its body and put back a body that yields the same bytes
//   "userName"    std::string, the caller's user name
//   "roleName"    std::string, the name of the caller's role
//   "dn"          std::string, the caller's distinguished name
//   "colAndView"  AnyMap, the server's stores; its member "customRole" is the custom-role store,
//                 std::shared_ptr<core::role::EntityStore>
//
// Constants and types only; a context may be read from any thread.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>

#include "platform/context.h"

namespace korva::server::internal::constant {

using AnyMap = std::map<std::string, std::any, std::less<>>;
using RuleContext = AnyMap;

// The key type of the rule context; the key is its one object (a context compares keys by
// identity).
using ctxKey = platform::ContextKey<RuleContext>;
inline constexpr ctxKey kRuleContextKey{};

}  // namespace korva::server::internal::constant
