// SystemSetting: one section of the identity-management server's system settings as the
// client's `GetSystemSetting` (client.h) decodes it: a value that holds the record of the
// section it was fetched as, so that the caller learns by the record's kind which it got.
//
// Plain values; any thread.
#pragma once

#include <optional>
#include <variant>

#include "platform/error.h"
#include "server/core/setting/system/auth_open_ldap.h"
#include "server/core/setting/system/directory_sources.h"
#include "server/core/setting/system/password_retention.h"
#include "server/core/setting/system/saml.h"
#include "server/core/setting/system/sections.h"
#include "server/core/setting/system/server_infra.h"
#include "server/core/setting/system/source_microsoft_entra_id.h"

namespace korva::client::api {

using SystemSetting = std::variant<
    server::core::setting::system::Auth, server::core::setting::system::SAML,
    server::core::setting::system::SMTP, server::core::setting::system::XOAUTH2,
    server::core::setting::system::ServerInfra, server::core::setting::system::IDFederation,
    server::core::setting::system::LoginLockout, server::core::setting::system::PasswordReset,
    server::core::setting::system::PasswordRetention,
    server::core::setting::system::SourceMicrosoftEntraID,
    server::core::setting::system::AuthOpenLDAP, server::core::setting::system::SourceOpenLDAP,
    server::core::setting::system::SourceActiveDirectory>;

// The section's record and the error of fetching or decoding it. A section whose answer does
// not decode comes back beside its decoding's error, holding what was decoded before the
// failure; a failed exchange or an unknown section gives no record.
struct SystemSettingResult {
  std::optional<SystemSetting> setting;
  platform::Error error;
};

}  // namespace korva::client::api
