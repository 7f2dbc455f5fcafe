#include "agent/update.h"

#include <fmt/format.h>

#include "agent/errors.h"
#include "server/core/entry/ids.h"

namespace korva::agent {

platform::Result<PasswordUpdate> requestPasswordUpdate(
    const platform::Context& context, const client::api::Client& client, Directory& directory,
    const config::Agent& settings, const message::PasswordData& data, std::string* found_dn) {
  platform::Result<std::string> dn = directory.GetDN(context, data.Username, settings);
  if (found_dn != nullptr) {
    *found_dn = dn.value_or("");
  }
  if (!dn) {
    const platform::Error& error = dn.error();
    if (error.Is(errComputerAccount()) || error.Is(errNoEntries())) {
      return PasswordUpdate{.Skipped = true};
    }
    return platform::Fail(
        platform::Error::Wrap(fmt::format("failed to get DN () from {}", data.Username), error));
  }
  if (dn->empty()) {
    return platform::Fail(
        MakeNotRecoveryError(fmt::format("failed to get DN () from {}", data.Username)));
  }
  platform::Result<server::api::handler::EntryUpdateResponse> answer = client.UpdatePassword(
      context, server::core::entry::IDs{.DN = *dn}, data.Password, data.UpdatedAt);
  if (!answer) {
    return platform::Fail(platform::Error::Wrap("failed to request", answer.error()));
  }
  return PasswordUpdate{.NotificationID = std::move(answer->NotificationID)};
}

}  // namespace korva::agent
