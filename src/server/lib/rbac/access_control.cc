/*
 * Gives the ordered list of access controls its log and JSON forms. Logging uses the names alone,
 * which keeps resources and permissions out of log lines.
 */
#include "server/lib/rbac/access_control.h"

namespace korva::server::lib::rbac {

std::vector<std::string> AccessControlList::Names() const {
  std::vector<std::string> names;
  names.reserve(size());
  for (const AccessControl& access_control : *this) {
    names.push_back(access_control.Name);
  }
  return names;
}

platform::log::Value AccessControlList::LogValue() const {
  return platform::log::TextList(Names());
}

platform::Error AccessControlList::WriteJSON(platform::json::Writer& out) const {
  // The vector type is spelled out because deduction would give `AccessControlList`, whose hook is
  // this very method.
  return platform::json::Write<std::vector<AccessControl>>(out, *this);
}

platform::Error AccessControlList::ReadJSON(const platform::json::Document& document) {
  return platform::json::Read<std::vector<AccessControl>>(document, *this);
}

}  // namespace korva::server::lib::rbac
