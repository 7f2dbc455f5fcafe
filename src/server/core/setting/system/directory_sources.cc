#include "server/core/setting/system/directory_sources.h"

#include <string>
#include <vector>

#include "server/lib/conv/field_errors.h"

namespace korva::server::core::setting::system {
namespace {

// What the Active Directory source adds to the directory settings, read on its own.
struct Others {
  generic::Duration PollingTime;

  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("pollingTime", &Others::PollingTime)};
  }
};

}  // namespace

// The directory part's own reading gives exactly what the section reports: its per-member
// errors when the plain reading fails, else its tests' or its live check's.
platform::Error SourceOpenLDAP::ReadJSON(const platform::json::Document& document) {
  return Common.ReadJSON(document);
}

config::LDAP SourceOpenLDAP::ToConfig() const {
  return config::LDAP{Common.ToConnectionConfig(), Common.ToOperationConfig(),
                      Common.ToAgentConfig(platform::Duration()),
                      std::string(config::kOpenLDAPServer)};
}

platform::log::Value SourceOpenLDAP::LogValue() const {
  return platform::log::Value::Group({platform::log::Any("ldapCommon", Common)});
}

platform::Error SourceActiveDirectory::ReadJSON(const platform::json::Document& document) {
  platform::Error directory = Common.ReadJSON(document);
  Others others;
  platform::Error polling = platform::json::Read(document, others);
  if (!directory && !polling) {
    PollingTime = std::move(others.PollingTime);
    return {};
  }
  // First the directory part's per-member errors or, when its plain reading succeeded, the
  // first failure; its own reading already gives just that. Then the duration's, per member.
  const std::vector<platform::Error> errors{
      directory ? directory : polling, lib::conv::GetUnmarshalErrorsWithField(&others, document)};
  return platform::Error::Join(lib::conv::FlattenErrors(errors));
}

config::LDAP SourceActiveDirectory::ToConfig() const {
  return config::LDAP{Common.ToConnectionConfig(), Common.ToOperationConfig(),
                      Common.ToAgentConfig(PollingTime.ToValue()),
                      std::string(config::kActiveDirectoryServer)};
}

platform::log::Value SourceActiveDirectory::LogValue() const {
  namespace log = platform::log;
  return log::Value::Group({log::Any("ldapCommon", Common), log::Any("pollingTime", PollingTime)});
}

}  // namespace korva::server::core::setting::system
