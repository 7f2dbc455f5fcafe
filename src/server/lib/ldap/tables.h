// The fixed tables of the directory client (client.h): texts it turns into filter syntax, the
// option under which it reads directory time stamps, the attributes it never hands out, the
// result codes it retries, and the attribute list of an existence check. The escaping of
// filter values is the platform's (platform::ldap::FilterValueEscaper).
//
// Each table is built once, on first use, and never changed; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/replacer.h"
#include "server/core/entry/operational_attribute.h"

namespace korva::server::lib::ldap {

// Turns the escaped literal characters of a regular expression into LDAP filter text: twelve
// pairs, in their order of preference.
const platform::Replacer& PatternToFilterReplacer();

// Turns each wildcard run of a regular expression (".*?", ".*", ".+", "." ...) into "*".
const platform::Replacer& WildcardReplacer();

// {"layout": the directory's generalized-time layout}, as `OperationalAttribute::Set` takes it.
const core::entry::OperationalAttribute::Options& TimeLayoutOption();

// Attributes removed from every entry before it leaves the client: "userPassword".
const std::vector<std::string>& UnexposedAttributes();

// The result codes after which a request is sent again; 200, the client's network failure, is
// handled by reconnecting before this list is consulted.
const std::vector<int>& RetryableResultCodes();

// One empty attribute name: the server then returns the entry without attributes.
const std::vector<std::string>& ExistenceCheckAttributes();

}  // namespace korva::server::lib::ldap
