// SourceMicrosoftEntraID: section "sourceMicrosoftEntraID", a Microsoft Entra ID tenant from
// which the server takes entries.
//
// Read as every section is (section.h); when "enabled" is true it also requires the tenant, the
// client and the client secret, each missing one giving its own error, in that order. Its log
// form shows the client secret as "***".
//
// A plain record; any thread.
#pragma once

#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/config/secret.h"
#include "server/core/generic/duration.h"
#include "server/core/setting/system/section.h"
#include "server/core/setting/system/string_array.h"

namespace korva::server::core::setting::system {

struct SourceMicrosoftEntraID : Section<SourceMicrosoftEntraID> {
  bool Enabled = false;
  std::string TenantID;
  std::string ClientID;
  config::Secret ClientSecret;
  StringArray Scopes;
  StringArray UserProperties;
  StringArray GroupProperties;
  StringArray ExcludeAttributes;
  generic::Duration PollingTime;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    using S = SourceMicrosoftEntraID;
    return std::tuple{json::Member("enabled", &S::Enabled),
                      json::Member("tenantID", &S::TenantID),
                      json::Member("clientID", &S::ClientID),
                      json::Member("clientSecret", &S::ClientSecret),
                      json::Member("scopes", &S::Scopes),
                      json::Member("userProperties", &S::UserProperties),
                      json::Member("groupProperties", &S::GroupProperties),
                      json::Member("excludeAttributes", &S::ExcludeAttributes),
                      json::Member("pollingTime", &S::PollingTime)};
  }

  // Fails with the per-member errors, or with "require tenant ID", "require client ID" and
  // "require client secret" for an enabled source.
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  platform::log::Value LogValue() const;
};

}  // namespace korva::server::core::setting::system
