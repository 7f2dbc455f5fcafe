/*
 * Reads the section's member, then tries each trusted range as CIDR and gathers the failures, so
 * one answer names every bad range.
 */
#include "server/core/setting/system/server_infra.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/cidr.h"
#include "server/lib/conv/field_errors.h"

namespace korva::server::core::setting::system {

platform::Error ServerInfra::ReadJSON(const platform::json::Document& document) {
  if (std::optional<platform::Error> failed = ReadMembers(document, *this)) {
    return *failed;
  }
  std::vector<platform::Error> errors;
  for (const std::string& range : XFFTrustIPRanges.ToValue()) {
    if (platform::Result<platform::AddressRange> parsed = platform::ParseCIDR(range); !parsed) {
      platform::Error error = platform::Error::Wrap("failed to parse", parsed.error());
      errors.push_back(lib::conv::NewFieldError("xffTrustIPRanges", error.Text(), error));
    }
  }
  return platform::Error::Join(std::move(errors));
}

}  // namespace korva::server::core::setting::system
