// The password update pipeline: the agent's run from start-up to an orderly end.
//
// `Start` brings the agent up in a fixed order: the socket's folder, the notification queue,
// the recovery timer, the API client with the failure-history log handler, the directory
// connection. Then it handles the queue's messages one at a time until the queue closes, which
// happens only once the run's context is cancelled; the messages still in the queue are all
// handled first. On the way out it closes the queue, which deletes its socket file, waits for the
// recovery timer and logs "completed agent". The socket's folder and the recovery folder must be
// the agent's own (`CheckFolderIsSafe`), or the agent does not start. When the directory
// connection at start fails (or a stop ends its wait), the changes that the queue took since it
// was bound are kept for recovery, as a stop keeps undelivered changes, before `Start` returns
// the error.
//
// `handleMessage` carries one message along the road of a password change: join the frames,
// decode, look the account up, deliver. A change the server did not take, or whose account
// the directory could not look up, is saved as a recovery file first and then logged; an
// account that is not synchronised is skipped without a line. A delivered change deletes the
// kept changes of its account that it covers, found in the recovery index. Its directory and server
// steps run under the run's work context (stop_grace.h): a stop lets them go on for the grace
// period; once that has run out the change in flight is abandoned and it and every change still
// queued are saved for recovery without further attempts, so that the stop ends.
//
// Threads: `Start` runs on the agent thread (the main thread in a console run) and runs the
// message loop there; the queue receiver and the recovery timer are threads of their own. The
// directory is shared with them and with the signal handler, under its lock, and the accounts'
// turns and the recovery index with the recovery timer.
#pragma once

#include <memory>

#include "agent/account_turns.h"
#include "agent/directory.h"
#include "agent/recovery_index.h"
#include "agent/stop_grace.h"
#include "client/api/client.h"
#include "config/agent.h"
#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"
#include "platform/log/handlers.h"
#include "queue/message.h"

namespace korva::agent {

// The failed type of every failure history record the agent posts.
inline constexpr char kFailedType[] = "TollvaneFailed";

// Runs the agent until `context` is cancelled and then, at most `stop_grace` more, until the
// changes in hand are delivered or kept; empty after an orderly end, else the start-up failure:
// "failed to make socket directory: %w", "unsafe socket directory: %w", the queue's and the
// recovery folder's errors, or the directory's at start. The log lines after start-up go to
// `log_output`.
platform::Error Start(
    const platform::Context& context, const config::Agent& settings, Directory& directory,
    std::shared_ptr<platform::log::Output> log_output = platform::log::Output::Stderr(),
    platform::Duration stop_grace = kStopGracePeriod);

// Handles one queue message under the run's work context; every outcome is logged. `index` is
// the recovery store's, filled by `SetRecoveryHandler`.
void handleMessage(const platform::Context& work, const client::api::Client& client,
                   Directory& directory, AccountTurns& turns, RecoveryIndex& index,
                   const config::Agent& settings, const queue::Message& message);

}  // namespace korva::agent
