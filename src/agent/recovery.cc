#include "agent/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <optional>
#include <utility>

#include "agent/folder.h"
#include "agent/update.h"
#include "client/api/auth_provider.h"
#include "encoding/cipher.h"
#include "log/event_log.h"
#include "message/password_data.h"
#include "platform/json/record.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "platform/system_error.h"

namespace korva::agent {
namespace {

namespace plog = platform::log;

constexpr mode_t kFolderMode = 0755;

// The deciphered text holds the password in clear, and a member's reader may quote the text it
// refuses: the error says what went wrong, never what it read.
platform::Error DecodeRecord(std::string_view json, message::PasswordData& data) {
  if (platform::json::Unmarshal(json, data)) {
    return platform::Error::New(
        "the deciphered text is no password record (written under another key, or damaged)");
  }
  return {};
}

// The step of reading a recovery file that failed: the message of its Error line, and why.
struct ReadFailure {
  std::string_view step;
  platform::Error error;
  bool deciphered = false;  // the file was read: its content is what failed
};

std::expected<message::PasswordData, ReadFailure> ReadChange(const std::string& path,
                                                             const config::Agent& settings) {
  platform::Result<std::string> text = ReadRecoveryFile(path);
  if (!text) {
    return std::unexpected(ReadFailure{.step = "failed to read file", .error = text.error()});
  }
  platform::Result<std::string> json = encoding::Decrypt(settings.RecoveryKey.String(), *text);
  if (!json) {
    return std::unexpected(
        ReadFailure{.step = "failed to decrypt", .error = json.error(), .deciphered = true});
  }
  message::PasswordData data;
  if (platform::Error error = DecodeRecord(*json, data)) {
    return std::unexpected(
        ReadFailure{.step = "failed to unmarshal as json", .error = error, .deciphered = true});
  }
  return data;
}

// Said of a retired file: the folder is the store's only durable state.
constexpr char kSentAgainAtNextStart[] =
    "its change is not sent again while the agent runs, but will be sent again at the next start "
    "unless the file is removed";

// What became of a file whose change needs no sending.
enum class Removal { kRemoved, kGone, kRetired };

// Deletes such a file; when it cannot, one Error line says so and the index retires it.
Removal RemoveSentFile(const platform::Context& context, RecoveryIndex& index,
                       const std::string& path) {
  if (::unlink(path.c_str()) == 0) {
    index.Forget(path);
    return Removal::kRemoved;
  }
  const int reason = errno;
  if (reason == ENOENT) {
    index.Forget(path);
    return Removal::kGone;
  }
  index.Retire(path);
  log::Error(context, "failed to unlink file", plog::String("path", path),
             plog::Err(platform::SystemError("unlink", path, reason)),
             plog::String("consequence", kSentAgainAtNextStart));
  return Removal::kRetired;
}

void RemoveSuperseded(const platform::Context& context, RecoveryIndex& index,
                      const std::string& path, const std::string& username,
                      const platform::Time& updated_at) {
  if (RemoveSentFile(context, index, path) == Removal::kRemoved) {
    plog::Info("removed the superseded recovery file", plog::String("path", path),
               plog::String("username", username), plog::Instant("updatedAt", updated_at));
  }
}

void runTimer(const platform::Context& context, const platform::Context& work,
              const config::Agent& settings, Directory& directory, AccountTurns& turns,
              RecoveryIndex& index) {
  while (!context.Wait(settings.RecoveryInterval)) {
    plog::Debug("start recovery");
    platform::Result<std::vector<RecoveryFile>> files =
        GetRecoveryFiles(settings.RecoveryPath.String());
    if (!files) {
      log::Error(work, "failed to get recovery files", plog::Err(files.error()));
    } else if (files->empty()) {
      plog::Debug("there are no recovery files");
    } else {
      runRecovery(work, *files, settings, directory, turns, index);
    }
  }
  plog::Info("completed recovery handler");
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

RecoveryHandler::RecoveryHandler(const platform::Context& context, const platform::Context& work,
                                 const config::Agent& settings, Directory& directory,
                                 AccountTurns& turns, RecoveryIndex& index)
    : thread_([context, work, settings, &directory, &turns, &index] {
        runTimer(context, work, settings, directory, turns, index);
      }) {}

RecoveryHandler::~RecoveryHandler() { Wait(); }

void RecoveryHandler::Wait() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

platform::Result<std::unique_ptr<RecoveryHandler>> SetRecoveryHandler(
    const platform::Context& context, const platform::Context& work, const config::Agent& settings,
    Directory& directory, AccountTurns& turns, RecoveryIndex& index) {
  const std::string& folder = settings.RecoveryPath.String();
  if (platform::Error error = MakeFolder(folder, kFolderMode)) {
    return platform::Fail(platform::Error::Wrap("failed to make recovery directory", error));
  }
  if (platform::Error error = CheckFolderIsSafe(folder)) {
    return platform::Fail(platform::Error::Wrap("unsafe recovery directory", error));
  }
  plog::Info("recovery settings", plog::String("path", folder),
             plog::Span("interval", settings.RecoveryInterval),
             plog::Span("duration", settings.RecoveryDuration));
  // Before the first delivery: it must find the changes that an earlier run left.
  indexKeptChanges(context, settings, index);
  return std::make_unique<RecoveryHandler>(context, work, settings, directory, turns, index);
}

void indexKeptChanges(const platform::Context& context, const config::Agent& settings,
                      RecoveryIndex& index) {
  const std::string& folder = settings.RecoveryPath.String();
  const platform::Result<std::vector<std::string>> names = RecoveryFileNames(folder);
  if (!names) {
    return;
  }
  for (const std::string& name : *names) {
    const platform::Result<RecoveryFile> file = StatRecoveryFile(folder, name);
    if (!file || IsSaveUnderWay(context, *file)) {
      continue;
    }
    if (const std::expected<message::PasswordData, ReadFailure> kept =
            ReadChange(file->Path, settings)) {
      index.Read(file->Path, kept->Username, kept->UpdatedAt);
    }
  }
}

void runRecovery(const platform::Context& context, const std::vector<RecoveryFile>& files,
                 const config::Agent& settings, Directory& directory, AccountTurns& turns,
                 RecoveryIndex& index) {
  const client::api::Client client =
      client::api::NewClient(client::api::GetAuthProvider(settings.Client), settings.Client);
  const auto remove_if_expired = [&](const RecoveryFile& file) {
    if (removeRecoveryFileIfExpired(context, file.Path, file.Info, settings)) {
      index.Forget(file.Path);
    }
  };
  // Every file is read first, so that the changes can be replayed in the order in which they
  // were made, whatever the order in which they were saved.
  struct Kept {
    const RecoveryFile* file;
    message::PasswordData change;
  };
  std::vector<Kept> kept;
  for (const RecoveryFile& file : files) {
    if (IsSaveUnderWay(context, file) || index.IsRetired(file.Path)) {
      continue;  // the message loop is still writing it, or its change needs no sending
    }
    platform::Result<std::optional<message::PasswordData>> change =
        readKeptChange(context, file, settings);
    if (!change) {
      remove_if_expired(file);
    } else if (*change) {
      switch (index.Read(file.Path, (*change)->Username, (*change)->UpdatedAt)) {
        case RecoveryIndex::Verdict::kReplay:
          kept.push_back({.file = &file, .change = std::move(**change)});
          break;
        case RecoveryIndex::Verdict::kCovered:
          RemoveSuperseded(context, index, file.Path, (*change)->Username, (*change)->UpdatedAt);
          break;
        case RecoveryIndex::Verdict::kRetired:
          break;
      }
    }
  }
  std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) {
    return a.change.UpdatedAt.Before(b.change.UpdatedAt);
  });
  for (const Kept& each : kept) {
    if (context.Cancelled()) {
      return;  // a stop's grace period ran out: the file in hand was the last
    }
    if (recoverFile(context, client, directory, turns, index, *each.file, each.change, settings)) {
      remove_if_expired(*each.file);
    }
  }
}

platform::Result<std::optional<message::PasswordData>> readKeptChange(
    const platform::Context& context, const RecoveryFile& file, const config::Agent& settings) {
  std::expected<message::PasswordData, ReadFailure> change = ReadChange(file.Path, settings);
  if (change) {
    return std::optional(std::move(*change));
  }
  const ReadFailure& failure = change.error();
  // The temporary file of a save cut short is never read by any pass: it goes at once.
  if (failure.deciphered && IsUnfinishedSave(context, file)) {
    if (removeRecoveryFile(file.Path, file.Info)) {
      log::Warn("removed the unfinished recovery file", plog::String("path", file.Path),
                plog::Err(failure.error));
    }
    return std::optional<message::PasswordData>();
  }
  log::Error(context, failure.step, plog::String("path", file.Path), plog::Err(failure.error));
  return platform::Fail(failure.error);
}

platform::Error recoverFile(const platform::Context& context, const client::api::Client& client,
                            Directory& directory, AccountTurns& turns, RecoveryIndex& index,
                            const RecoveryFile& file, const message::PasswordData& change,
                            const config::Agent& settings) {
  const AccountTurns::Turn turn = turns.Take(change.Username);
  if (!Exists(file.Path)) {
    plog::Debug("recovery file gone before its replay", plog::String("path", file.Path));
    return {};
  }
  if (index.Judge(file.Path, change.Username, change.UpdatedAt) !=
      RecoveryIndex::Verdict::kReplay) {
    plog::Debug("recovery file superseded before its replay", plog::String("path", file.Path));
    return {};
  }
  platform::Result<PasswordUpdate> update =
      requestPasswordUpdate(context, client, directory, settings, change);
  if (!update) {
    log::Error(context, "failed to update password", plog::String("path", file.Path),
               plog::String("username", change.Username), plog::Err(update.error()));
    return update.error();
  }
  plog::Debug("completed recovery", plog::String("path", file.Path),
              plog::String("username", change.Username),
              plog::String("notificationid", update->NotificationID));
  RemoveSentFile(context, index, file.Path);
  if (!update->Skipped) {
    removeSupersededRecoveryFiles(context, index, change);
  }
  return {};
}

platform::Error saveKeptChange(RecoveryIndex& index, const config::Agent& settings,
                               const message::PasswordData& change) {
  const std::string& folder = settings.RecoveryPath.String();
  if (platform::Error error = SaveFile(folder, settings.RecoveryKey, change.Username,
                                       change.Password, change.UpdatedAt)) {
    return error;
  }
  index.Saved(recoveryFilePath(folder, change.Username, change.UpdatedAt), change.Username,
              change.UpdatedAt);
  return {};
}

void removeSupersededRecoveryFiles(const platform::Context& context, RecoveryIndex& index,
                                   const message::PasswordData& delivered) {
  for (const RecoveryIndex::Covered& covered :
       index.Delivered(delivered.Username, delivered.UpdatedAt)) {
    RemoveSuperseded(context, index, covered.path, delivered.Username, covered.updated_at);
  }
}

}  // namespace korva::agent
