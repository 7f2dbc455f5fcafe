// The system settings retrieval.
#include "client/api/system_setting.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "client/api/client.h"
#include "platform/json/record.h"

namespace korva::client::api {
namespace {

namespace system = server::core::setting::system;

// A fresh `Record` decoded from `body` with the record's own reading; the record comes back
// also when that fails, as far as it was decoded.
template <typename Record>
SystemSettingResult unmarshalSystemSetting(std::string_view body) {
  Record record{};
  platform::Error error = platform::json::Unmarshal(body, record);
  return {.setting = SystemSetting(std::in_place_type<Record>, std::move(record)),
          .error = std::move(error)};
}

struct Section {
  std::string_view name;
  SystemSettingResult (*decode)(std::string_view body);
};

// The sections the client knows, by their names.
constexpr std::array kSections{
    Section{"auth", &unmarshalSystemSetting<system::Auth>},
    Section{"saml", &unmarshalSystemSetting<system::SAML>},
    Section{"smtp", &unmarshalSystemSetting<system::SMTP>},
    Section{"xoauth2", &unmarshalSystemSetting<system::XOAUTH2>},
    Section{"serverInfra", &unmarshalSystemSetting<system::ServerInfra>},
    Section{"idFederation", &unmarshalSystemSetting<system::IDFederation>},
    Section{"loginLockout", &unmarshalSystemSetting<system::LoginLockout>},
    Section{"passwordReset", &unmarshalSystemSetting<system::PasswordReset>},
    Section{"passwordRetention", &unmarshalSystemSetting<system::PasswordRetention>},
    Section{"sourceMicrosoftEntraID", &unmarshalSystemSetting<system::SourceMicrosoftEntraID>},
    Section{"authOpenLDAP", &unmarshalSystemSetting<system::AuthOpenLDAP>},
    Section{"sourceOpenLDAP", &unmarshalSystemSetting<system::SourceOpenLDAP>},
    Section{"sourceActiveDirectory", &unmarshalSystemSetting<system::SourceActiveDirectory>},
};

}  // namespace

SystemSettingResult Client::GetSystemSetting(const platform::Context& context,
                                             std::string_view name) const {
  // The name is checked before anything is sent, so that it never steers the request to
  // another path of the server.
  const auto* section = std::ranges::find(kSections, name, &Section::name);
  if (section == kSections.end()) {
    return {.error = platform::Error::New(fmt::format("unsupported section: {}", name))};
  }
  platform::Result<std::string> answer =
      exchange(context, "GET", fmt::format("/p/server/setting/{}/raw", name), {},
               "failed to create the retrieve request");
  if (!answer) {
    return {.error = std::move(answer.error())};
  }
  return section->decode(*answer);
}

}  // namespace korva::client::api
