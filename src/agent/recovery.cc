#include "agent/recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>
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

void runTimer(const platform::Context& context, const platform::Context& work,
              const config::Agent& settings, Directory& directory, AccountTurns& turns) {
  while (!context.Wait(settings.RecoveryInterval)) {
    plog::Debug("start recovery");
    platform::Result<std::vector<RecoveryFile>> files =
        GetRecoveryFiles(settings.RecoveryPath.String());
    if (!files) {
      log::Error(work, "failed to get recovery files", plog::Err(files.error()));
    } else if (files->empty()) {
      plog::Debug("there are no recovery files");
    } else {
      runRecovery(work, *files, settings, directory, turns);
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
                                 AccountTurns& turns)
    : thread_([context, work, settings, &directory, &turns] {
        runTimer(context, work, settings, directory, turns);
      }) {}

RecoveryHandler::~RecoveryHandler() { Wait(); }

void RecoveryHandler::Wait() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

platform::Result<std::unique_ptr<RecoveryHandler>> SetRecoveryHandler(
    const platform::Context& context, const platform::Context& work, const config::Agent& settings,
    Directory& directory, AccountTurns& turns) {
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
  return std::make_unique<RecoveryHandler>(context, work, settings, directory, turns);
}

void runRecovery(const platform::Context& context, const std::vector<RecoveryFile>& files,
                 const config::Agent& settings, Directory& directory, AccountTurns& turns) {
  const client::api::Client client =
      client::api::NewClient(client::api::GetAuthProvider(settings.Client), settings.Client);
  // Every file is read first, so that the changes can be replayed in the order in which they
  // were made, whatever the order in which they were saved.
  struct Kept {
    const RecoveryFile* file;
    message::PasswordData change;
  };
  std::vector<Kept> kept;
  for (const RecoveryFile& file : files) {
    if (IsSaveUnderWay(context, file)) {
      continue;  // the message loop is still writing it; a later pass takes it
    }
    platform::Result<std::optional<message::PasswordData>> change =
        readKeptChange(context, file, settings);
    if (!change) {
      removeRecoveryFileIfExpired(context, file.Path, file.Info, settings);
    } else if (*change) {
      kept.push_back({.file = &file, .change = std::move(**change)});
    }
  }
  std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) {
    return a.change.UpdatedAt.Before(b.change.UpdatedAt);
  });
  for (const Kept& each : kept) {
    if (context.Cancelled()) {
      return;  // a stop's grace period ran out: the file in hand was the last
    }
    if (recoverFile(context, client, directory, turns, *each.file, each.change, settings)) {
      removeRecoveryFileIfExpired(context, each.file->Path, each.file->Info, settings);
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
                            Directory& directory, AccountTurns& turns, const RecoveryFile& file,
                            const message::PasswordData& change, const config::Agent& settings) {
  const AccountTurns::Turn turn = turns.Take(change.Username);
  if (!Exists(file.Path)) {
    plog::Debug("recovery file gone before its replay", plog::String("path", file.Path));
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
  removeRecoveryFile(file.Path, file.Info);
  if (!update->Skipped) {
    removeSupersededRecoveryFiles(context, settings, change);
  }
  return {};
}

// Goes by what the files that a pass would replay hold, not only by the names that saves give
// now: a temporary file left by a crash and a file named before "%" was escaped are replayed
// too, and an older password among them must not follow a newer one either.
void removeSupersededRecoveryFiles(const platform::Context& context, const config::Agent& settings,
                                   const message::PasswordData& delivered) {
  const std::string& folder = settings.RecoveryPath.String();
  std::error_code error;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!MayHoldChangeOf(name, delivered.Username)) {
      continue;
    }
    const platform::Result<RecoveryFile> file = StatRecoveryFile(folder, name);
    if (!file || IsSaveUnderWay(context, *file)) {
      continue;  // the passes report it, or the save still owns it
    }
    const std::string& path = file->Path;
    // Read quietly: a file that cannot be read is the passes' to report.
    const std::expected<message::PasswordData, ReadFailure> kept = ReadChange(path, settings);
    if (!kept || kept->Username != delivered.Username ||
        !kept->UpdatedAt.Before(delivered.UpdatedAt)) {
      continue;
    }
    if (::unlink(path.c_str()) == 0) {
      plog::Info("removed the superseded recovery file", plog::String("path", path),
                 plog::String("username", kept->Username),
                 plog::Instant("updatedAt", kept->UpdatedAt));
    }
  }
}

}  // namespace korva::agent
