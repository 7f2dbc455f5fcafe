/*
 * Runs filter values through one shared replacement table, so `a*b` becomes `a\2ab`.
 */
#include "platform/ldap/filter.h"

namespace korva::platform::ldap {

using std::string_view_literals::operator""sv;

const platform::Replacer& FilterValueEscaper() {
  // The NUL key needs `sv`: as a plain literal it would read as empty.
  static const platform::Replacer kEscaper({
      {"\0"sv, R"(\00)"},
      {"(", R"(\28)"},
      {")", R"(\29)"},
      {"*", R"(\2a)"},
      {"\\", R"(\5c)"},
  });
  return kEscaper;
}

std::string EscapeFilter(std::string_view value) { return FilterValueEscaper().Replace(value); }

}  // namespace korva::platform::ldap
