/*
 * Gives access rules their view of a request. Members of the rule context are fetched by name and
 * kind, and `ReadBody` turns the request's body into a query map, in which `MembersFor` and
 * `HoldsText` then look up keys. Failures come out as null, none or false, which leaves the
 * refusal to the calling rule.
 */
#include "server/api/role/roleutil/rule_context.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/http/server_request.h"
#include "platform/json/record.h"
#include "platform/log/logger.h"
#include "server/api/role/roleutil/request_body.h"
#include "server/core/role/store.h"

namespace korva::server::api::role::roleutil {

namespace constant = internal::constant;
namespace log = platform::log;

const constant::RuleContext* RuleContextOf(const platform::Context& context) {
  return context.Value(constant::kRuleContextKey);
}

bool IsRoleScope(const platform::Context& context, std::string_view name, std::string_view scope) {
  // The store sits two maps deep. `MemberOf` accepts a null map, so a missing outer member falls
  // through to the one check below.
  const auto* stores = MemberOf<constant::AnyMap>(RuleContextOf(context), "colAndView");
  const auto* store = MemberOf<std::shared_ptr<core::role::EntityStore>>(stores, "customRole");
  if (store == nullptr || *store == nullptr) {
    return false;
  }
  platform::Result<core::role::Entity> role = (*store)->FindByID(context, name);
  return role && role->Scope == scope;
}

std::optional<lib::query::Map> ReadBody(const constant::RuleContext* rule_context) {
  const auto* request =
      MemberOf<std::shared_ptr<platform::http::ServerRequest>>(rule_context, "request");
  if (request == nullptr || *request == nullptr) {
    return std::nullopt;
  }
  // Replaces the request's own stream, so several rules can read the same body one after another.
  platform::Result<std::string> bytes = ReadAndReplaceStream((*request)->body);
  if (!bytes) {
    log::Error("failed to read request body", log::Err(bytes.error()));
    return std::nullopt;
  }
  platform::Result<platform::json::Document> document = platform::json::Parse(*bytes);
  if (!document) {
    log::Error("failed to unmarshal request body", log::Err(document.error()));
    return std::nullopt;
  }
  // Tested before the conversion because the `std::get` at the end needs a map; a body such as [1]
  // ends here.
  if (!document->is_object()) {
    log::Error("failed to unmarshal request body",
               log::Err(platform::Error::New(fmt::format("the body is a JSON {}, not an object",
                                                         platform::json::KindName(*document)))));
    return std::nullopt;
  }
  platform::Result<lib::query::Value> value = lib::query::Value::FromJSON(*document);
  if (!value) {
    log::Error("failed to unmarshal request body", log::Err(value.error()));
    return std::nullopt;
  }
  return std::get<lib::query::Map>(*std::move(value));
}

// The pointers lead into `body` and hold only while it lives unchanged. A body with both
// "roleName" and "ROLENAME" gives two members for "roleName".
std::vector<const lib::query::Value*> MembersFor(const lib::query::Map& body,
                                                 std::string_view key) {
  std::vector<const lib::query::Value*> members;
  for (const auto& [name, value] : body) {
    if (platform::json::KeyMatches(name, key)) {
      members.push_back(&value);
    }
  }
  return members;
}

bool HoldsText(const lib::query::Map& body, std::string_view key, std::string_view expected) {
  const std::vector<const lib::query::Value*> members = MembersFor(body, key);
  // `all_of` is true for an empty list, so without the first test a body lacking the key would
  // pass.
  return !members.empty() && std::ranges::all_of(members, [&](const lib::query::Value* member) {
    const auto* text = member->Get<std::string>();
    return text != nullptr && *text == expected;
  });
}

log::Value LogValueOf(const lib::query::Value& value) {
  if (const auto* text = value.Get<std::string>()) {
    return log::Value::String(*text);
  }
  if (const auto* truth = value.Get<bool>()) {
    return log::Value::Bool(*truth);
  }
  if (const auto* number = value.Get<double>()) {
    return log::Value::Float64(*number);
  }
  platform::Result<std::string> text = platform::json::Marshal(value);
  // If the value cannot be written as JSON, the name of its kind takes its place in the log line.
  return log::Value::String(text ? *text : lib::query::KindName(value));
}

}  // namespace korva::server::api::role::roleutil
