/*
 * Supplies the client's constant data through accessors that each return a reference to a
 * function-local static, which stays valid between calls and needs no lock to read.
 */
#include "server/lib/ldap/tables.h"

#include <string_view>

#include "platform/ldap/result_code.h"

namespace korva::server::lib::ldap {

using std::string_view_literals::operator""sv;

// The sv suffix keeps the NUL key one character long; as a plain C string it would read as empty.
// Characters special in a filter become hex escapes, so "\(" turns into "\28", while "\." just
// loses its backslash.
const platform::Replacer& PatternToFilterReplacer() {
  static const platform::Replacer kReplacer({
      {"\0"sv, R"(\00)"},
      {R"(\()", R"(\28)"},
      {R"(\))", R"(\29)"},
      {R"(\*)", R"(\2a)"},
      {R"(\\)", R"(\5c)"},
      {R"(\[)", "["},
      {R"(\])", "]"},
      {R"(\.)", "."},
      {R"(\?)", "?"},
      {R"(\+)", "+"},
      {R"(\^)", "^"},
      {R"(\$)", "$"},
  });
  return kReplacer;
}

// Longer runs come before their prefixes: with ".*" ahead of ".*?", "a.*?b" would become "a*?b"
// instead of "a*b".
const platform::Replacer& WildcardReplacer() {
  static const platform::Replacer kReplacer({
      {".*?", "*"},
      {".*+", "*"},
      {".*", "*"},
      {".+", "*"},
      {"...", "*"},
      {"..", "*"},
      {".", "*"},
  });
  return kReplacer;
}

const core::entry::OperationalAttribute::Options& TimeLayoutOption() {
  static const core::entry::OperationalAttribute::Options kOption{
      {"layout", std::string(core::entry::kGeneralizedTimeLayout)},
  };
  return kOption;
}

// One spelling is enough for RemoveExcludeAttributes, which ignores letter case.
const std::vector<std::string>& UnexposedAttributes() {
  static const std::vector<std::string> kAttributes{
      "userPassword",
  };
  return kAttributes;
}

const std::vector<int>& RetryableResultCodes() {
  static const std::vector<int> kCodes{
      3,                              // time limit exceeded
      11,                             // administrative limit exceeded
      51,                             // busy
      52,                             // unavailable
      81,                             // server down
      85,                             // time-out
      91,                             // connect error
      94,                             // no results returned
      platform::ldap::kNetworkError,  // the client's network failure (200)
  };
  return kCodes;
}

const std::vector<std::string>& ExistenceCheckAttributes() {
  static const std::vector<std::string> kAttributes{
      "",
  };
  return kAttributes;
}

}  // namespace korva::server::lib::ldap
