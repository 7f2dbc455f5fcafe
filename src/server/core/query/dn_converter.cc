/*
 * Normalizes the distinguished names in a query while it is parsed, and turns a text that is no
 * name into an error instead of a condition.
 */
#include "server/core/query/dn_converter.h"

#include <string>

#include "server/lib/dn/dn.h"

namespace korva::server::core::query {

const DNConverter& DNConverter::Shared() {
  // Built on first use; C++ guarantees a single construction even when threads race here.
  static const DNConverter kShared;
  return kShared;
}

platform::Result<lib::query::Value> DNConverter::ConvertValue(std::string_view text) const {
  platform::Result<std::string> normal_form = lib::dn::Normalize(text);
  if (!normal_form) {
    return platform::Fail(platform::Error::Wrap("failed to parse as DN", normal_form.error()));
  }
  return lib::query::Value(std::move(*normal_form));
}

bool DNConverter::Match(std::string_view key) const {
  return key == "dn" || key == "groupDN" || key == "memberDN";
}

}  // namespace korva::server::core::query
