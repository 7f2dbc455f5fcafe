// The two directory source sections, whose JSON objects carry the keys of their embedded
// `LDAPCommon` (ldap_common.h) at their top level:
//   - `SourceOpenLDAP`, section "sourceOpenLDAP": an OpenLDAP directory from which the server
//     takes entries; nothing beside the directory settings.
//   - `SourceActiveDirectory`, section "sourceActiveDirectory": an Active Directory polled at
//     "pollingTime" (a duration text; absent or empty means zero).
//
// Reading either reads the whole input into the embedded directory settings first (tests, live
// check and derived members, as `LDAPCommon` reads). `SourceActiveDirectory` then reads
// "pollingTime" from the same input, whatever the first step gave, and takes it only when both
// steps succeeded; otherwise its errors are the directory part's (per member, or else its
// tests' or its live check's) followed by the per-member error of "pollingTime", flat.
//
// Each converts into the directory client's configuration (`ToConfig`, server kind "openldap" or
// "ad") and logs itself with the bind password as "***".
//
// Plain records; any thread. Reading an enabled directory blocks for the live check.
#pragma once

#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/config/ldap.h"
#include "server/core/generic/duration.h"
#include "server/core/setting/system/ldap_common.h"
#include "server/core/setting/system/section.h"

namespace korva::server::core::setting::system {

struct SourceOpenLDAP : Section<SourceOpenLDAP> {
  LDAPCommon Common;

  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Embed(&SourceOpenLDAP::Common)};
  }

  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  // The configuration parts of `Common`, a polling interval of zero, server kind "openldap".
  config::LDAP ToConfig() const;
  // "ldapCommon", the group of `Common`.
  platform::log::Value LogValue() const;
};

struct SourceActiveDirectory : Section<SourceActiveDirectory> {
  LDAPCommon Common;
  generic::Duration PollingTime;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Embed(&SourceActiveDirectory::Common),
                      json::Member("pollingTime", &SourceActiveDirectory::PollingTime)};
  }

  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  // The configuration parts of `Common`, polled at "pollingTime", server kind "ad".
  config::LDAP ToConfig() const;
  // "ldapCommon", the group of `Common`, and "pollingTime", the duration's text.
  platform::log::Value LogValue() const;
};

}  // namespace korva::server::core::setting::system
