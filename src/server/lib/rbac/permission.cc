#include "server/lib/rbac/permission.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korva::server::lib::rbac {
namespace {

struct Grant {
  std::string_view type;
  std::string_view method;
};

// "edit" includes what "view" grants: the tables give roles that write everything (the
// administrators' "edit-delete-private") no separate "view".
constexpr std::array<Grant, 11> kGrants{{
    {"view", "GET"},
    {"view", "HEAD"},
    {"edit", "GET"},
    {"edit", "HEAD"},
    {"edit", "POST"},
    {"edit", "PUT"},
    {"edit", "PATCH"},
    {"delete", "DELETE"},
    {"http-get", "GET"},
    {"http-post", "POST"},
    {"http-put", "PUT"},
}};

}  // namespace

// The name and the script play no part in the answer.
bool Permission::IsGranted(std::string_view method) const {
  return std::ranges::any_of(
      kGrants, [&](const Grant& grant) { return grant.type == Type && grant.method == method; });
}

platform::log::Value Permission::LogValue() const {
  namespace log = platform::log;
  std::vector<log::Attr> members{log::String("name", Name), log::String("type", Type)};
  if (!Script.empty()) {
    members.push_back(log::String("script", Script));
  }
  return log::Value::Group(std::move(members));
}

platform::log::Value Permissions::LogValue() const {
  std::vector<std::string> names;
  names.reserve(size());
  for (const Permission& permission : *this) {
    names.push_back(permission.Name);
  }
  return platform::log::TextList(names);
}

platform::Error Permissions::WriteJSON(platform::json::Writer& out) const {
  // Names the vector base so that the list is written as such, not through this hook again.
  return platform::json::Write<std::vector<Permission>>(out, *this);
}

platform::Error Permissions::ReadJSON(const platform::json::Document& document) {
  return platform::json::Read<std::vector<Permission>>(document, *this);
}

}  // namespace korva::server::lib::rbac
