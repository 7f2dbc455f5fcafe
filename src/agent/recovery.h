// The recovery timer: a thread that replays the recovery folder every recovery interval, so
// that a change the server did not take is delivered once the server takes it again.
//
// Each pass lists the folder, reads every file and replays the changes in the order of their
// time of change, through the same update step as the message loop, with a fresh
// authentication provider and API client of its own: a file whose replay succeeds (the account
// delivered or skipped) is deleted; a file whose replay fails stays until it is older than the
// recovery duration, when it is deleted with a Warn line. When a change is delivered, the kept
// changes of the same account with an older time of change are deleted unsent (an Info line
// each), so that an older password never follows a newer one.
//
// A pass runs under the run's work context (stop_grace.h): it goes on through a stop until
// the grace period runs out, and then stops after the file in hand, whose request is
// abandoned. The next wait starts after a pass; the waits go through the context's clock and
// end with the run.
//
// Threads: `SetRecoveryHandler` on the agent thread; the timer thread beside it shares only
// the directory (under its lock), the accounts' turns and the folder. The other functions are
// the timer thread's steps, also called by the message loop for superseded files; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/account_turns.h"
#include "agent/directory.h"
#include "agent/recovery_file.h"
#include "client/api/client.h"
#include "config/agent.h"
#include "message/password_data.h"
#include "platform/context.h"
#include "platform/error.h"

namespace korva::agent {

// The running timer thread. It ends once the context given to `SetRecoveryHandler` is
// cancelled and the pass under way has finished.
class RecoveryHandler {
 public:
  // Starts the thread; `SetRecoveryHandler` makes the folder first.
  RecoveryHandler(const platform::Context& context, const platform::Context& work,
                  const config::Agent& settings, Directory& directory, AccountTurns& turns);
  RecoveryHandler(const RecoveryHandler&) = delete;
  RecoveryHandler& operator=(const RecoveryHandler&) = delete;
  // Waits for the thread, like `Wait`.
  ~RecoveryHandler();

  // Blocks until the timer thread has ended. The agent thread's one caller.
  void Wait();

 private:
  std::thread thread_;
};

// Makes the recovery folder (mode 0755, missing parents too), logs the recovery settings and
// starts the timer thread, whose waits end with `context` and whose passes run under `work`;
// "failed to make recovery directory: %w" when the folder cannot be made. `directory` and
// `turns` must outlive the handler.
platform::Result<std::unique_ptr<RecoveryHandler>> SetRecoveryHandler(
    const platform::Context& context, const platform::Context& work, const config::Agent& settings,
    Directory& directory, AccountTurns& turns);

// One pass over `files`, under `context`; once that is cancelled, the pass ends after the file
// in hand.
void runRecovery(const platform::Context& context, const std::vector<RecoveryFile>& files,
                 const config::Agent& settings, Directory& directory, AccountTurns& turns);

// The change that a recovery file holds, or none when the file was the temporary file of a save
// cut short and went (`IsUnfinishedSave`, a Warn line). An Error line names the step that
// failed (read, decipher, JSON).
platform::Result<std::optional<message::PasswordData>> readKeptChange(
    const platform::Context& context, const RecoveryFile& file, const config::Agent& settings);

// Replays `change`, read from `file`, with `client` in the account's turn, and deletes the file
// when the replay succeeds; the update step's error, logged at Error. A file deleted meanwhile
// (its change superseded by a delivery) is left alone and nothing is sent.
platform::Error recoverFile(const platform::Context& context, const client::api::Client& client,
                            Directory& directory, AccountTurns& turns, const RecoveryFile& file,
                            const message::PasswordData& change, const config::Agent& settings);

// After `delivered` reached the server: deletes, unsent, the recovery files of the same account
// whose change is older (those under the names of `MayHoldChangeOf`, and temporary files that a
// pass would replay), with an Info line "removed the superseded recovery file" each. Files that
// cannot be read are left to the passes; `context` tells a save still under way.
void removeSupersededRecoveryFiles(const platform::Context& context, const config::Agent& settings,
                                   const message::PasswordData& delivered);

}  // namespace korva::agent
