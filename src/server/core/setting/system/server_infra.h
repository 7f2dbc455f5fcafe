// ServerInfra: section "serverInfra", what the server trusts of its network.
//
// Read as every section is (section.h); then every trusted range must be an address range in
// CIDR notation ("10.0.0.0/8"), each that is not giving its own error "failed to parse: ..."
// under "xffTrustIPRanges". The empty list is valid.
//
// A plain record; any thread.
#pragma once

#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/core/setting/system/section.h"
#include "server/core/setting/system/string_array.h"

namespace korva::server::core::setting::system {

struct ServerInfra : Section<ServerInfra> {
  // The ranges whose forwarded-for headers are trusted.
  StringArray XFFTrustIPRanges;

  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("xffTrustIPRanges", &ServerInfra::XFFTrustIPRanges)};
  }

  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;
};

}  // namespace korva::server::core::setting::system
