// requestPasswordUpdate: the agent's one lookup-and-deliver step, shared by the message loop and
// the recovery passes. It finds the account's distinguished name in the local directory and
// sends the new password to the identity-management server as PUT "/p/password".
//
// Every change ends in one of three ways:
//   - delivered: the server's notification identifier comes back;
//   - skipped: the directory does not hold the name, or it names a computer account; nothing is
//     sent and `PasswordUpdate::Skipped` is set;
//   - failed: a lookup that the directory could not answer is "failed to get DN () from
//     <account>" around the lookup's error, and any failure of the server request is "failed to
//     request: %w" around the client's error; callers keep both for recovery, since a replay
//     looks the account up again. Only an empty name found is a NotRecoveryError ("failed to
//     get DN () from <account>", no cause), which callers drop: a replay would find it again.
// Nothing is logged here: the callers log every outcome, with the name that the lookup found.
//
// The context bounds the whole step: callers pass one that a stop cancels only once its grace
// period has run out, so that a change in flight is then abandoned, its request and any wait
// for the directory cut short. Any thread; the directory and the client guard what they share.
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

// `found_dn`, when given, receives the name that the lookup found (empty when it found none),
// whatever the outcome.
platform::Result<PasswordUpdate> requestPasswordUpdate(const platform::Context& context,
                                                       const client::api::Client& client,
                                                       Directory& directory,
                                                       const config::Agent& settings,
                                                       const message::PasswordData& data,
                                                       std::string* found_dn = nullptr);

}  // namespace korva::agent
