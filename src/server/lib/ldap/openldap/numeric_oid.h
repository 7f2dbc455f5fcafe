// The numeric-identifier pattern of the OpenLDAP client, "^(\d+(\.\d+)+)$": a dotted decimal
// object identifier of at least two numbers, such as "2.5.4.3". Compiled once, on first use.
//
// Any thread.
#pragma once

#include <re2/re2.h>

namespace korva::server::lib::ldap::openldap {

const re2::RE2& NumericOIDPattern();

}  // namespace korva::server::lib::ldap::openldap
