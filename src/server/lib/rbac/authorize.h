// How a resource of the access-control tables decides: its `AuthorizeKey` is "allow", "deny"
// or the name of a rule, an `AuthorizeFunc` that looks at the request itself (its path, its
// method and what the request context carries) and answers granted (true) or refused (false).
// `AuthorizeFuncMap` is the table from rule names to rules.
//
// Types only. A rule may be called from any number of request threads at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/context.h"

namespace korva::server::lib::rbac {

using AuthorizeKey = std::string;

// The two keys that decide by themselves.
inline constexpr std::string_view kAllow = "allow";
inline constexpr std::string_view kDeny = "deny";

// Request context, request path, request method (upper case, as in "GET") → granted.
using AuthorizeFunc = std::function<bool(const platform::Context& context, std::string_view path,
                                         std::string_view method)>;

using AuthorizeFuncMap = std::map<AuthorizeKey, AuthorizeFunc, std::less<>>;

}  // namespace korva::server::lib::rbac
