#include "agent/pipeline.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/errors.h"
#include "agent/folder.h"
#include "agent/recovery.h"
#include "agent/recovery_file.h"
#include "agent/update.h"
#include "client/api/auth_provider.h"
#include "client/log/logger.h"
#include "log/event_log.h"
#include "message/password_data.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "queue/pull.h"

namespace korva::agent {
namespace {

namespace plog = platform::log;

// Gives group and others no write bit, which `CheckFolderIsSafe` would refuse; the process's mask
// can only take more bits away.
constexpr mode_t kSocketFolderMode = 0755;

// Adds up the sizes first so that the bytes are allocated once: frames of 3 and 5 bytes reserve 8.
// No frames give an empty vector, which is left to `Decode` to judge.
std::vector<std::byte> JoinFrames(const std::vector<queue::Frame>& frames) {
  std::size_t size = 0;
  for (const queue::Frame& frame : frames) {
    size += frame.size();
  }
  std::vector<std::byte> joined;
  joined.reserve(size);
  for (const queue::Frame& frame : frames) {
    joined.insert(joined.end(), frame.begin(), frame.end());
  }
  return joined;
}

// Names the account and the time of change but never the password, which is lost with this line.
// `dn` is empty when no lookup was made.
void ReportLost(const platform::Context& work, const platform::Error& error,
                const message::PasswordData& data, const std::string& dn) {
  log::Error(work, "failed to save data for recovery", plog::Err(error),
             plog::String("username", data.Username), plog::String("dn", dn),
             plog::Instant("updatedat", data.UpdatedAt));
}

// Saves a change that a stop leaves undelivered, without trying it (again).
void KeepAtStop(const platform::Context& work, RecoveryIndex& index, const config::Agent& settings,
                const message::PasswordData& data) {
  if (platform::Error error = saveKeptChange(index, settings, data)) {
    ReportLost(work, error, data, "");
    return;
  }
  plog::Info("saved for recovery at stop", plog::String("username", data.Username),
             plog::Instant("updatedat", data.UpdatedAt));
}

// The change that `message` carries, or none when it carries an error or does not decode, each
// logged at Error.
std::optional<message::PasswordData> DecodeChange(const platform::Context& work,
                                                  const config::Agent& settings,
                                                  const queue::Message& message) {
  // Tested before the frames are looked at, so an error message is never decoded.
  if (message.Err) {
    log::Error(work, "message returns an error", plog::Err(message.Err));
    return std::nullopt;
  }
  platform::Result<message::PasswordData> data =
      message::Decode(settings.ByteOrder.Value, JoinFrames(message.Frames));
  if (!data) {
    log::Error(work, "failed to decode message", plog::Err(data.error()));
    return std::nullopt;
  }
  return std::move(*data);
}

}  // namespace

platform::Error Start(const platform::Context& context, const config::Agent& settings,
                      Directory& directory, std::shared_ptr<platform::log::Output> log_output,
                      platform::Duration stop_grace) {
  const std::string socket_folder =
      std::filesystem::path(settings.SocketPath.String()).parent_path().string();
  if (platform::Error error = MakeFolder(socket_folder, kSocketFolderMode)) {
    return platform::Error::Wrap("failed to make socket directory", error);
  }
  if (platform::Error error = CheckFolderIsSafe(socket_folder)) {
    return platform::Error::Wrap("unsafe socket directory", error);
  }

  auto [run, cancel] = context.WithCancel();
  const platform::CancelOnExit cancel_on_exit(cancel);  // on every way out of Start
  const StopGrace grace(run, stop_grace);
  AccountTurns turns;
  RecoveryIndex index;

  platform::Result<std::unique_ptr<queue::Queue>> queue = queue::Pull(run, settings);
  if (!queue) {
    return queue.error();
  }
  platform::Result<std::unique_ptr<RecoveryHandler>> recovery =
      SetRecoveryHandler(run, grace.Work(), settings, directory, turns, index);
  if (!recovery) {
    return recovery.error();
  }

  const std::shared_ptr<client::api::AuthProvider> provider =
      client::api::GetAuthProvider(settings.Client);
  if (platform::Error error = provider->VerifyAuthenticated(run)) {
    log::Warn("failed to verify the authentication", plog::Err(error));
  }
  const client::api::Client client = client::api::NewClient(provider, settings.Client);
  client::log::InitLogger(client, kFailedType, settings.Client.UseJsonFormat,
                          std::move(log_output));

  if (platform::Error error = directory.Connect(run, settings)) {
    // Under the work context: after a stop, its history post must not outlast the grace period.
    log::Error(grace.Work(), "failed to connect", plog::Err(error));
    // The queue has been taking changes since it was bound: they are kept, as at a stop.
    cancel();
    while (std::optional<queue::Message> message = (*queue)->Receive()) {
      if (std::optional<message::PasswordData> data =
              DecodeChange(grace.Work(), settings, *message)) {
        KeepAtStop(grace.Work(), index, settings, *data);
      }
    }
    queue->reset();
    (*recovery)->Wait();
    return error;
  }

  while (std::optional<queue::Message> message = (*queue)->Receive()) {
    handleMessage(grace.Work(), client, directory, turns, index, settings, *message);
  }

  // Every thread of the run has ended before the agent says it has; the queue takes its socket
  // file with it.
  queue->reset();
  (*recovery)->Wait();
  plog::Info("completed agent");
  return {};
}

void handleMessage(const platform::Context& work, const client::api::Client& client,
                   Directory& directory, AccountTurns& turns, RecoveryIndex& index,
                   const config::Agent& settings, const queue::Message& message) {
  const std::optional<message::PasswordData> data = DecodeChange(work, settings, message);
  if (!data) {
    return;
  }
  if (work.Cancelled()) {
    KeepAtStop(work, index, settings, *data);
    return;
  }

  const AccountTurns::Turn turn = turns.Take(data->Username);
  std::string dn;
  platform::Result<PasswordUpdate> update =
      requestPasswordUpdate(work, client, directory, settings, *data, &dn);
  if (update) {
    if (!update->Skipped) {
      plog::Info("\U0001F511 a password is updated",
                 plog::String("notificationid", update->NotificationID));
      removeSupersededRecoveryFiles(work, index, *data);
    }
    return;
  }
  if (work.Cancelled()) {
    KeepAtStop(work, index, settings, *data);  // abandoned in flight: its outcome is unknown
    return;
  }

  // Kept before anything else is done for it: the failure history post may take long.
  const bool kept = update.error().As<NotRecoveryError>() == nullptr;
  const platform::Error saved = kept ? saveKeptChange(index, settings, *data) : platform::Error();
  log::Error(work, "failed to update password", plog::String("username", data->Username),
             plog::String("dn", dn), plog::Err(update.error()));
  if (saved) {
    ReportLost(work, saved, *data, dn);
  }
}

}  // namespace korva::agent
