#include "agent/update.h"

#include <fmt/format.h>

#include "agent/errors.h"
#include "server/core/entry/ids.h"

namespace korva::agent {

platform::Result<PasswordUpdate> requestPasswordUpdate(const platform::Context& context,
                                                       const client::api::Client& client,
                                                       Directory& directory,
                                                       const config::Agent& settings,
                                                       const message::PasswordData& data) {
  platform::Result<std::string> dn = directory.GetDN(context, data.Username, settings);
  if (!dn) {
    const platform::Error& error = dn.error();
    if (error.Is(errComputerAccount()) || error.Is(errNoEntries())) {
      return PasswordUpdate{.Skipped = true};
    }
  }
  if (!dn || dn->empty()) {
    const std::string found = dn ? *dn : std::string();
    return platform::Fail(
        MakeNotRecoveryError(fmt::format("failed to get DN ({}) from {}", found, data.Username),
                             dn ? platform::Error() : dn.error()));
  }
  platform::Result<server::api::handler::EntryUpdateResponse> answer = client.UpdatePassword(
      context, server::core::entry::IDs{.DN = *dn}, data.Password, data.UpdatedAt);
  if (!answer) {
    return platform::Fail(platform::Error::Wrap("failed to request", answer.error()));
  }
  return PasswordUpdate{.NotificationID = std::move(answer->NotificationID)};
}

}  // namespace korva::agent
