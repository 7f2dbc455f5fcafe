// The recovery timer: a thread that replays the recovery folder every recovery interval, so
// that a change the server did not take is delivered once the server takes it again.
//
// Each pass lists the folder (oldest file first) and replays every file through the same
// update step as the message loop, with a fresh authentication provider and API client of its
// own: a file whose replay succeeds (the account delivered or skipped) is deleted; a file whose
// replay fails stays until it is older than the recovery duration, when it is deleted with a
// Warn line. A pass always runs to its end, also when a stop is requested meanwhile, and the
// next wait starts after it. The waits go through the context's clock.
//
// Threads: `SetRecoveryHandler` on the agent thread; the timer thread beside it shares only
// the directory (under its lock) and the folder. `recoverFile` and `runRecovery` are the
// timer thread's steps, open to tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/directory.h"
#include "agent/recovery_file.h"
#include "client/api/client.h"
#include "config/agent.h"
#include "platform/context.h"
#include "platform/error.h"

namespace korva::agent {

// The running timer thread. It ends once the context given to `SetRecoveryHandler` is
// cancelled and the pass under way has finished.
class RecoveryHandler {
 public:
  // Starts the thread; `SetRecoveryHandler` makes the folder first.
  RecoveryHandler(const platform::Context& context, const config::Agent& settings,
                  Directory& directory);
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
// starts the timer thread; "failed to make recovery directory: %w" when the folder cannot be
// made.
platform::Result<std::unique_ptr<RecoveryHandler>> SetRecoveryHandler(
    const platform::Context& context, const config::Agent& settings, Directory& directory);

// One pass over `files`, under a context that is never cancelled.
void runRecovery(const platform::Context& context, const std::vector<RecoveryFile>& files,
                 const config::Agent& settings, Directory& directory);

// Replays one file with `client` and deletes it when the replay succeeds; the error of the
// step that failed (read, decipher, JSON, update), each logged at Error. A temporary file that a
// save left unfinished (`IsUnfinishedSave`) and that does not decipher is deleted instead, with
// a Warn line, and gives no error.
platform::Error recoverFile(const platform::Context& context, const client::api::Client& client,
                            Directory& directory, const std::string& path,
                            const std::optional<FileInfo>& info, const config::Agent& settings);

}  // namespace korva::agent
