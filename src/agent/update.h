// requestPasswordUpdate: the agent's one lookup-and-deliver step, shared by the message loop and
// the recovery passes. It finds the account's distinguished name in the local directory and
// sends the new password to the identity-management server as PUT "/p/password".
//
// Every change ends in one of three ways:
//   - delivered: the server's notification identifier comes back;
//   - skipped: the directory does not hold the name, or it names a computer account; nothing is
//     sent and `PasswordUpdate::Skipped` is set;
//   - failed: a directory failure (or an empty name found) is a NotRecoveryError, "failed to get
//     DN (<dn>) from <account>" around the lookup's error, which callers drop; any failure of the
//     server request is "failed to request: %w" around the client's error, which callers keep
//     for recovery.
// Nothing is logged here: the callers log every outcome.
//
// Callers pass a context that is never cancelled, so that a stop never cuts a change in the
// middle; a lookup that waits for the directory to come back holds the caller meanwhile.
// Any thread; the directory and the client guard what they share.
#pragma once

#include <string>

#include "agent/directory.h"
#include "client/api/client.h"
#include "config/agent.h"
#include "message/password_data.h"
#include "platform/context.h"
#include "platform/error.h"

namespace korva::agent {

// The end of a change that did not fail.
struct PasswordUpdate {
  bool Skipped = false;        // the account is not synchronised; nothing was sent
  std::string NotificationID;  // the server's identifier of a delivered change
};

platform::Result<PasswordUpdate> requestPasswordUpdate(const platform::Context& context,
                                                       const client::api::Client& client,
                                                       Directory& directory,
                                                       const config::Agent& settings,
                                                       const message::PasswordData& data);

}  // namespace korva::agent
