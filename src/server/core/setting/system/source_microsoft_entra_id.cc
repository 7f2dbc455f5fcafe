/*
 * Reads the section, checks that an enabled source has its required texts, and builds the
 * section's log form.
 */
#include "server/core/setting/system/source_microsoft_entra_id.h"

#include <optional>
#include <vector>

#include "server/lib/conv/field_errors.h"

namespace korva::server::core::setting::system {

platform::Error SourceMicrosoftEntraID::ReadJSON(const platform::json::Document& document) {
  if (std::optional<platform::Error> failed = ReadMembers(document, *this)) {
    return *failed;
  }
  // A disabled source passes with blank credentials, though a member that does not read has
  // already failed above.
  if (!Enabled) {
    return {};
  }
  std::vector<platform::Error> errors;
  // The three tests are independent, so a source lacking tenant and secret gives two errors,
  // tenant first. Only emptiness counts: a single space passes.
  if (TenantID.empty()) {
    errors.push_back(lib::conv::NewFieldError("tenantID", "require tenant ID"));
  }
  if (ClientID.empty()) {
    errors.push_back(lib::conv::NewFieldError("clientID", "require client ID"));
  }
  if (ClientSecret.String().empty()) {
    errors.push_back(lib::conv::NewFieldError("clientSecret", "require client secret"));
  }
  return platform::Error::Join(std::move(errors));
}

platform::log::Value SourceMicrosoftEntraID::LogValue() const {
  namespace log = platform::log;
  // The secret goes in as the Secret object, not as text, so that its own log form, "***", is what
  // appears.
  return log::Value::Group(
      {log::Bool("enabled", Enabled), log::String("tenantID", TenantID),
       log::String("clientID", ClientID), log::Any("clientSecret", ClientSecret),
       log::Any("scopes", Scopes), log::Any("userProperties", UserProperties),
       log::Any("groupProperties", GroupProperties),
       log::Any("excludeAttributes", ExcludeAttributes), log::Any("pollingTime", PollingTime)});
}

}  // namespace korva::server::core::setting::system
