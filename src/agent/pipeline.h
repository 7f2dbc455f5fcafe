// The password update pipeline: the agent's run from start-up to an orderly end.
//
// `Start` brings the agent up in a fixed order: the socket's folder, the notification queue,
// the recovery timer, the API client with the failure-history log handler, the directory
// connection. Then it handles the queue's messages one at a time until the queue closes, which
// happens only once the run's context is cancelled; the messages still in the queue are all
// handled first. On the way out it closes the queue, which deletes its socket file, waits for the
// recovery timer and logs "completed agent". The socket's folder and the recovery folder must be
// the agent's own (`CheckFolderIsSafe`), or the agent does not start.
//
// `handleMessage` carries one message along the road of a password change: join the frames,
// decode, look the account up, deliver. A change the server did not take is saved as a
// recovery file; a directory failure is logged and dropped; an account that is not synchronised
// is skipped without a line. Its directory and server steps run under a context that is never
// cancelled, so that a stop never cuts a change in the middle.
//
// Threads: `Start` runs on the agent thread (the main thread in a console run) and runs the
// message loop there; the queue receiver and the recovery timer are threads of their own. The
// directory is shared with them and with the signal handler, under its lock.
#pragma once

#include <memory>

#include "agent/directory.h"
#include "client/api/client.h"
#include "config/agent.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/log/handlers.h"
#include "queue/message.h"

namespace korva::agent {

// The failed type of every failure history record the agent posts.
inline constexpr char kFailedType[] = "TollvaneFailed";

// Runs the agent until `context` is cancelled; empty after an orderly end, else the start-up
// failure: "failed to make socket directory: %w", "unsafe socket directory: %w", the queue's and
// the recovery folder's errors, or the directory's at start. The log lines after start-up go to
// `log_output`.
platform::Error Start(
    const platform::Context& context, const config::Agent& settings, Directory& directory,
    std::shared_ptr<platform::log::Output> log_output = platform::log::Output::Stderr());

// Handles one queue message; every outcome is logged.
void handleMessage(const platform::Context& context, const client::api::Client& client,
                   Directory& directory, const config::Agent& settings,
                   const queue::Message& message);

}  // namespace korva::agent
