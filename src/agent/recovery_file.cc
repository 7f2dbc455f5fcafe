#include "agent/recovery_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "encoding/cipher.h"
#include "log/event_log.h"
#include "message/password_data.h"
#include "platform/file.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "platform/system_error.h"

namespace korva::agent {
namespace {

// The largest file the agent writes: the Base64 text of the IV and the JSON record of a change
// whose texts are the longest a notification can describe. Each UTF-16 code unit of a text can
// become a six-byte escape in the JSON ("\u003c"), a last odd byte a three-byte U+FFFD; the
// keys, quotes and the time take less than 128 bytes.
constexpr std::size_t kLongestJsonText = message::kMaxTextSize / 2 * 6 + 3;
constexpr std::size_t kLongestRecord = 2 * kLongestJsonText + 128;
constexpr std::size_t kLongestFile = (encoding::kCipherIVSize + kLongestRecord + 2) / 3 * 4;
static_assert(kLongestFile < kMaxRecoveryFileSize);

constexpr platform::Duration kSaveGrace = platform::kMinute;

bool IsTemporary(std::string_view path) {
  return path.substr(path.rfind('/') + 1).starts_with(kSavingPrefix);
}

// Keeps the account name one path element: a separator, a drive mark or a NUL would otherwise
// let it reach outside the folder or cut the path short. "%" is escaped too, which keeps names
// one to one: "a/b" and "a%2Fb" never share a file (files written before that still stand in
// some folders; the store goes by what they hold).
std::string SafeName(std::string_view username) {
  std::string name;
  name.reserve(username.size());
  for (const char c : username) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0' || c == '%') {
      name += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      name += c;
    }
  }
  return name;
}

}  // namespace

std::string recoveryFileName(std::string_view username, const platform::Time& updated_at) {
  const platform::CivilTime civil = updated_at.Civil();
  std::string name =
      fmt::format("{}-{:04}-{:02}-{:02}-{:02}{:02}{:02}", SafeName(username), civil.year,
                  civil.month, civil.day, civil.hour, civil.minute, civil.second);
  if (const int milliseconds = civil.nanosecond / 1'000'000; milliseconds != 0) {
    std::string fraction = fmt::format("{:03}", milliseconds);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    name += "." + fraction;
  }
  return name + ".data";
}

std::string recoveryFilePath(std::string_view folder, std::string_view username,
                             const platform::Time& updated_at) {
  return fmt::format("{}/{}", folder, recoveryFileName(username, updated_at));
}

bool IsSaveUnderWay(const platform::Context& context, const RecoveryFile& file) {
  return IsTemporary(file.Path) &&
         (!file.Info || file.Info->ModTime.After(context.Now().Add(-kSaveGrace)));
}

bool IsUnfinishedSave(const platform::Context& context, const RecoveryFile& file) {
  return IsTemporary(file.Path) && !IsSaveUnderWay(context, file);
}

platform::Result<std::string> ReadRecoveryFile(const std::string& path) {
  return platform::ReadFile(
      path, {.MaxBytes = kMaxRecoveryFileSize, .FollowSymlinks = false, .Owner = ::geteuid()});
}

platform::Error SaveFile(std::string_view folder, const server::config::Secret& key,
                         std::string_view username, std::string_view password,
                         const platform::Time& updated_at) {
  const message::PasswordData data{.Username = std::string(username),
                                   .Password = std::string(password),
                                   .UpdatedAt = updated_at};
  platform::Result<std::string> json = platform::json::Marshal(data);
  if (!json) {
    return platform::Error::Wrap("failed to marshal as json", json.error());
  }
  platform::Result<std::string> text = encoding::Encrypt(key.String(), *json);
  if (!text) {
    return platform::Error::Wrap("failed to encrypt", text.error());
  }
  return platform::Error::Wrap(
      "failed to write file",
      platform::WriteFileAtomically(recoveryFilePath(folder, username, updated_at), *text,
                                    {.Mode = 0600, .TemporaryPrefix = kSavingPrefix}));
}

platform::Result<RecoveryFile> StatRecoveryFile(std::string_view folder, std::string_view name) {
  RecoveryFile file{.Path = fmt::format("{}/{}", folder, name)};
  struct stat status {};
  if (::lstat(file.Path.c_str(), &status) != 0) {
    return platform::Fail(platform::SystemError("lstat", file.Path, errno));
  }
  file.Info = FileInfo{
      .Name = std::string(name),
      .ModTime = platform::Time::FromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec).Local(),
      .IsDir = S_ISDIR(status.st_mode)};
  return file;
}

platform::Result<std::vector<std::string>> RecoveryFileNames(std::string_view folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  std::vector<std::string> names;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  if (error) {
    return platform::Fail(platform::Error::Wrap(
        "failed to read recovery directory", platform::SystemError("open", folder, error.value())));
  }
  std::ranges::sort(names);
  return names;
}

platform::Result<std::vector<RecoveryFile>> GetRecoveryFiles(std::string_view folder) {
  // By name first, so that files of equal age keep one order from pass to pass.
  platform::Result<std::vector<std::string>> names = RecoveryFileNames(folder);
  if (!names) {
    return platform::Fail(names.error());
  }
  std::vector<RecoveryFile> files;
  files.reserve(names->size());
  for (const std::string& name : *names) {
    platform::Result<RecoveryFile> file = StatRecoveryFile(folder, name);
    if (!file) {
      log::Error("failed to get file info", platform::log::String("name", name),
                 platform::log::Err(file.error()));
      file = RecoveryFile{.Path = fmt::format("{}/{}", folder, name)};
    }
    files.push_back(std::move(*file));
  }
  std::ranges::stable_sort(files, [](const RecoveryFile& a, const RecoveryFile& b) {
    if (!a.Info || !b.Info) {
      return a.Info.has_value() && !b.Info.has_value();
    }
    return a.Info->ModTime.Before(b.Info->ModTime);
  });
  return files;
}

bool removeRecoveryFile(const std::string& path, const std::optional<FileInfo>& /*info*/) {
  // unlink, not remove: a sub-folder in the recovery folder is never the store's to delete.
  if (::unlink(path.c_str()) != 0) {
    platform::Error error = platform::SystemError("unlink", path, errno);
    log::Error("failed to unlink file", platform::log::String("path", path),
               platform::log::Err(std::move(error)));
    return false;
  }
  return true;
}

bool removeRecoveryFileIfExpired(const platform::Context& context, const std::string& path,
                                 const std::optional<FileInfo>& info,
                                 const config::Agent& settings) {
  if (!info) {
    return false;
  }
  const platform::Time expired_time = info->ModTime.Add(settings.RecoveryDuration);
  if (!context.Now().After(expired_time) || !removeRecoveryFile(path, info)) {
    return false;
  }
  log::Warn("removed the expired recovery file", platform::log::String("path", path),
            platform::log::Instant("expiredTime", expired_time));
  return true;
}

}  // namespace korva::agent
