#include "server/lib/ldap/openldap/numeric_oid.h"

namespace korva::server::lib::ldap::openldap {

const re2::RE2& NumericOIDPattern() {
  static const re2::RE2 kPattern(R"(^(\d+(\.\d+)+)$)");
  return kPattern;
}

}  // namespace korva::server::lib::ldap::openldap
