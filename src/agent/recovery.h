// The recovery timer: a thread that replays the recovery folder every recovery interval, so
// that a change the server did not take is delivered once the server takes it again.
//
// Each pass lists the folder, reads every file and replays the changes in the order of their
// time of change, through the same update step as the message loop, with a fresh
// authentication provider and API client of its own: a file whose replay succeeds (the account
// delivered or skipped) is deleted; a file whose replay fails stays until it is older than the
// recovery duration, when it is deleted with a Warn line.
//
// Kept changes never go backwards. The store's index (recovery_index.h), filled from the folder
// once at start and then by every save and every pass, tells a delivered change the kept changes
// of its account that it covers (those of an older time of change), which are deleted unsent
// with an Info line each, without listing the folder. A file whose change was delivered or
// covered but which cannot be deleted is retired: one Error line "failed to unlink file" says
// that it will be sent again at the next start unless it is removed, and no pass of this run
// reads it again. A pass skips, and deletes, a change that a delivery covered.
//
// A pass runs under the run's work context (stop_grace.h): it goes on through a stop until
// the grace period runs out, and then stops after the file in hand, whose request is
// abandoned. The next wait starts after a pass; the waits go through the context's clock and
// end with the run.
//
// Threads: `SetRecoveryHandler` and `saveKeptChange` run on the agent thread, and
// `removeSupersededRecoveryFiles` after each delivery on the agent or the timer thread; the
// timer thread shares only the directory (under its lock), the accounts' turns, the index and
// the folder with the agent thread. The other functions are the timer thread's steps. Any of
// them may run on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/account_turns.h"
#include "agent/directory.h"
#include "agent/recovery_file.h"
#include "agent/recovery_index.h"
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
  // Starts the thread; `SetRecoveryHandler` makes the folder and fills the index first.
  RecoveryHandler(const platform::Context& context, const platform::Context& work,
                  const config::Agent& settings, Directory& directory, AccountTurns& turns,
                  RecoveryIndex& index);
  RecoveryHandler(const RecoveryHandler&) = delete;
  RecoveryHandler& operator=(const RecoveryHandler&) = delete;
  // Waits for the thread, like `Wait`.
  ~RecoveryHandler();

  // Blocks until the timer thread has ended. The agent thread's one caller.
  void Wait();

 private:
  std::thread thread_;
};

// Makes the recovery folder (mode 0755, missing parents too), logs the recovery settings, fills
// `index` from the folder (`indexKeptChanges`) and starts the timer thread, whose waits end
// with `context` and whose passes run under `work`; "failed to make recovery directory: %w"
// when the folder cannot be made. `directory`, `turns` and `index` must outlive the handler.
platform::Result<std::unique_ptr<RecoveryHandler>> SetRecoveryHandler(
    const platform::Context& context, const platform::Context& work, const config::Agent& settings,
    Directory& directory, AccountTurns& turns, RecoveryIndex& index);

// Records in `index` the kept change of every file of the recovery folder that can be read,
// saves under way left out. Quiet: the passes report what cannot be read.
void indexKeptChanges(const platform::Context& context, const config::Agent& settings,
                      RecoveryIndex& index);

// One pass over `files`, under `context`; once that is cancelled, the pass ends after the file
// in hand. Retired files are left alone, and changes that a delivery covered are deleted unsent.
void runRecovery(const platform::Context& context, const std::vector<RecoveryFile>& files,
                 const config::Agent& settings, Directory& directory, AccountTurns& turns,
                 RecoveryIndex& index);

// The change that a recovery file holds, or none when the file was the temporary file of a save
// cut short and went (`IsUnfinishedSave`, a Warn line). An Error line names the step that
// failed (read, decipher, JSON).
platform::Result<std::optional<message::PasswordData>> readKeptChange(
    const platform::Context& context, const RecoveryFile& file, const config::Agent& settings);

// Replays `change`, read from `file`, with `client` in the account's turn, and deletes the file
// when the replay succeeds (retiring it when it cannot); the update step's error, logged at
// Error. A file deleted meanwhile, or whose change a delivery covered meanwhile, is left alone
// and nothing is sent.
platform::Error recoverFile(const platform::Context& context, const client::api::Client& client,
                            Directory& directory, AccountTurns& turns, RecoveryIndex& index,
                            const RecoveryFile& file, const message::PasswordData& change,
                            const config::Agent& settings);

// Saves `change` as a recovery file (`SaveFile`, with the settings' folder and key) and records
// it in `index`; `SaveFile`'s error.
platform::Error saveKeptChange(RecoveryIndex& index, const config::Agent& settings,
                               const message::PasswordData& change);

// After `delivered` reached the server: records the delivery in `index` and deletes, unsent,
// the kept changes of the same account that it covers, with an Info line "removed the
// superseded recovery file" each; one that cannot be deleted is retired. No folder listing.
void removeSupersededRecoveryFiles(const platform::Context& context, RecoveryIndex& index,
                                   const message::PasswordData& delivered);

}  // namespace korva::agent
