/*
 * Reads the SAML section and, when it is enabled, collects an error for each missing setting and
 * for a certificate and key that do not load.
 */
#include "server/core/setting/system/saml.h"

#include <optional>
#include <vector>

#include "server/lib/conv/field_errors.h"
#include "server/lib/saml/certificate.h"

namespace korva::server::core::setting::system {

platform::Error SAML::ReadJSON(const platform::json::Document& document) {
  if (std::optional<platform::Error> failed = ReadMembers(document, *this)) {
    return *failed;
  }
  // A disabled section may stay incomplete; its certificate is not even loaded.
  if (!Enabled) {
    return {};
  }
  std::vector<platform::Error> errors;
  if (SPEntityID.empty()) {
    errors.push_back(lib::conv::NewFieldError("spEntityID", "require SP entity ID"));
  }
  if (SPRootURL.IsEmpty()) {
    errors.push_back(lib::conv::NewFieldError("spRootURL", "require SP root URL"));
  }
  // One metadata source is enough, so this fails only when both are empty.
  if (IDPMetadataURL.IsEmpty() && IDPMetadata.IsEmpty()) {
    errors.push_back(
        lib::conv::NewFieldError("idpMetadataURL", "require either idpMetadataURL or idpMetadata"));
  }
  // The loaded certificate is dropped after the test. The field name mentions both inputs because
  // either may cause the failure.
  if (platform::Result<lib::saml::TLSCertificate> certificate =
          lib::saml::GetCertificate(SPCertificate, SPPrivateKey.String());
      !certificate) {
    errors.push_back(lib::conv::NewFieldError("spCertificate(or spPrivateKey)",
                                              certificate.error().Text(), certificate.error()));
  }
  return platform::Error::Join(std::move(errors));
}

}  // namespace korva::server::core::setting::system
