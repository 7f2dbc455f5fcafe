// What the access rules read from a request: the rule context under its key
// (internal/constant/context_key.h), its members in the kinds they are given in, the scope of a
// custom role (`IsRoleScope`), and the request body as a JSON object (`ReadBody`).
//
// A member that is absent, or of another kind than the rule context's description gives, reads
// as none, and the rule that needed it refuses.
//
// Body members are looked up the way the server's records read a body: a declared key takes
// every member whose key equals it regardless of letter case. A rule that decides by a body
// member therefore looks at every such member, so that no spelling of the key can slip a value
// past the rule that the request's handler would then take.
//
// Rules may call these from any number of request threads at once; `ReadBody` changes only the
// request it reads, which belongs to the calling thread.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/log/value.h"
#include "server/internal/constant/context_key.h"
#include "server/lib/query/value.h"

namespace korva::server::api::role::roleutil {

// The rule context of `context`, or nullptr.
const internal::constant::RuleContext* RuleContextOf(const platform::Context& context);

// The member `key` of `map` when it holds a T; nullptr when `map` is none, or the member is
// absent or of another kind.
template <typename T>
const T* MemberOf(const internal::constant::AnyMap* map, std::string_view key) {
  if (map == nullptr) {
    return nullptr;
  }
  const auto found = map->find(key);
  return found == map->end() ? nullptr : std::any_cast<T>(&found->second);
}

// Whether the custom-role store of the rule context holds a role `name` of scope `scope`; no
// when the store fails (not logged) or the rule context lacks it.
bool IsRoleScope(const platform::Context& context, std::string_view name, std::string_view scope);

// Reads the body of the rule context's request (ReadAndReplaceStream, request_body.h), which
// then holds a body that yields the same bytes again, and decodes it as a JSON object. None when
// the rule must refuse: the rule context has no request, or the Error line "failed to read
// request body" or "failed to unmarshal request body" (with "err") was written.
std::optional<lib::query::Map> ReadBody(const internal::constant::RuleContext* rule_context);

// The members of `body` that a record reading it takes for the key `key`.
std::vector<const lib::query::Value*> MembersFor(const lib::query::Map& body, std::string_view key);

// Whether `body` has a member for `key` and every such member is the text `expected`.
bool HoldsText(const lib::query::Map& body, std::string_view key, std::string_view expected);

// A body value as log lines show it: texts, truth values and numbers as themselves, anything
// else as its JSON text.
platform::log::Value LogValueOf(const lib::query::Value& value);

}  // namespace korva::server::api::role::roleutil
