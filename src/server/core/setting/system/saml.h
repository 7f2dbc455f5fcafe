// SAML: section "saml", the server as a SAML service provider.
//
// Read as every section is (section.h); when "enabled" is true it also requires the entity ID,
// the root URL and either the metadata's URL or the metadata itself, each missing one giving
// its own error in that order, and then loads the service provider's certificate and private
// key (server/lib/saml/certificate.h), whose failure is reported under the key
// "spCertificate(or spPrivateKey)". The loaded certificate is not kept. The private key is a
// `Secret`: in JSON a plain string like any text, in a log "***".
//
// A plain record; any thread.
#pragma once

#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/config/secret.h"
#include "server/core/generic/duration.h"
#include "server/core/setting/system/section.h"
#include "server/core/setting/system/url.h"
#include "server/core/setting/system/xml.h"

namespace korva::server::core::setting::system {

struct SAML : Section<SAML> {
  bool Enabled = false;
  std::string SPEntityID;
  URL SPRootURL;
  URL IDPMetadataURL;
  XML IDPMetadata;
  bool SPTLSSkipVerifyFetchIdPMetadata = false;
  std::string SPAuthType;
  std::string SPRoleName;
  generic::Duration SPCookieExpTime;
  // PEM texts.
  std::string SPCertificate;
  config::Secret SPPrivateKey;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{
        json::Member("enabled", &SAML::Enabled),
        json::Member("spEntityID", &SAML::SPEntityID),
        json::Member("spRootURL", &SAML::SPRootURL),
        json::Member("idpMetadataURL", &SAML::IDPMetadataURL),
        json::Member("idpMetadata", &SAML::IDPMetadata),
        json::Member("spTLSSkipVerifyFetchIdPMetadata", &SAML::SPTLSSkipVerifyFetchIdPMetadata),
        json::Member("spAuthType", &SAML::SPAuthType),
        json::Member("spRoleName", &SAML::SPRoleName),
        json::Member("spCookieExpTime", &SAML::SPCookieExpTime),
        json::Member("spCertificate", &SAML::SPCertificate),
        json::Member("spPrivateKey", &SAML::SPPrivateKey)};
  }

  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;
};

}  // namespace korva::server::core::setting::system
