#include "agent/recovery.h"

#include <sys/stat.h>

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

// A file that does not decipher is logged at Error and kept until it expires, unless it is the
// temporary file of a save cut short, which no pass will ever read: that one goes at once, with
// a Warn line. The error to return; empty when the file went.
platform::Error HandleUndeciphered(const platform::Context& context, const std::string& path,
                                   const std::optional<FileInfo>& info, std::string_view message,
                                   const platform::Error& error) {
  if (!IsUnfinishedSave(context, path, info)) {
    log::Error(message, plog::String("path", path), plog::Err(error));
    return error;
  }
  if (removeRecoveryFile(path, info)) {
    log::Warn("removed the unfinished recovery file", plog::String("path", path), plog::Err(error));
  }
  return {};
}

void runTimer(const platform::Context& context, const config::Agent& settings,
              Directory& directory) {
  while (!context.Wait(settings.RecoveryInterval)) {
    plog::Debug("start recovery");
    platform::Result<std::vector<RecoveryFile>> files =
        GetRecoveryFiles(settings.RecoveryPath.String());
    if (!files) {
      log::Error("failed to get recovery files", plog::Err(files.error()));
    } else if (files->empty()) {
      plog::Debug("there are no recovery files");
    } else {
      runRecovery(context, *files, settings, directory);
    }
  }
  plog::Info("completed recovery handler");
}

}  // namespace

RecoveryHandler::RecoveryHandler(const platform::Context& context, const config::Agent& settings,
                                 Directory& directory)
    : thread_([context, settings, &directory] { runTimer(context, settings, directory); }) {}

RecoveryHandler::~RecoveryHandler() { Wait(); }

void RecoveryHandler::Wait() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

platform::Result<std::unique_ptr<RecoveryHandler>> SetRecoveryHandler(
    const platform::Context& context, const config::Agent& settings, Directory& directory) {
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
  return std::make_unique<RecoveryHandler>(context, settings, directory);
}

void runRecovery(const platform::Context& context, const std::vector<RecoveryFile>& files,
                 const config::Agent& settings, Directory& directory) {
  const platform::Context pass = context.WithoutCancel();
  const client::api::Client client =
      client::api::NewClient(client::api::GetAuthProvider(settings.Client), settings.Client);
  for (const RecoveryFile& file : files) {
    if (IsSaveUnderWay(pass, file)) {
      continue;  // the message loop is still writing it; a later pass takes it
    }
    if (recoverFile(pass, client, directory, file.Path, file.Info, settings)) {
      removeRecoveryFileIfExpired(pass, file.Path, file.Info, settings);
    }
  }
}

platform::Error recoverFile(const platform::Context& context, const client::api::Client& client,
                            Directory& directory, const std::string& path,
                            const std::optional<FileInfo>& info, const config::Agent& settings) {
  platform::Result<std::string> text = ReadRecoveryFile(path);
  if (!text) {
    log::Error("failed to read file", plog::String("path", path), plog::Err(text.error()));
    return text.error();
  }
  platform::Result<std::string> json = encoding::Decrypt(settings.RecoveryKey.String(), *text);
  if (!json) {
    return HandleUndeciphered(context, path, info, "failed to decrypt", json.error());
  }
  message::PasswordData data;
  if (platform::Error error = DecodeRecord(*json, data)) {
    return HandleUndeciphered(context, path, info, "failed to unmarshal as json", error);
  }
  platform::Result<PasswordUpdate> update =
      requestPasswordUpdate(context, client, directory, settings, data);
  if (!update) {
    log::Error("failed to update password", plog::String("path", path),
               plog::String("username", data.Username), plog::Err(update.error()));
    return update.error();
  }
  plog::Debug("completed recovery", plog::String("path", path),
              plog::String("username", data.Username),
              plog::String("notificationid", update->NotificationID));
  removeRecoveryFile(path, info);
  return {};
}

}  // namespace korva::agent
