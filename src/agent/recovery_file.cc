#include "agent/recovery_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "encoding/cipher.h"
#include "log/event_log.h"
#include "message/password_data.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "platform/unique_fd.h"

namespace korva::agent {
namespace {

constexpr mode_t kFileMode = 0600;

// "<operation> <path>: <reason>" for a failed system call.
platform::Error SystemError(std::string_view operation, std::string_view path, int number) {
  return platform::Error::New(
      fmt::format("{} {}: {}", operation, path, std::generic_category().message(number)));
}

// Keeps the account name one path element: a separator, a drive mark or a NUL would otherwise
// let it reach outside the folder or cut the path short.
std::string SafeName(std::string_view username) {
  std::string name;
  name.reserve(username.size());
  for (const char c : username) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') {
      name += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      name += c;
    }
  }
  return name;
}

// A file made under a temporary name beside its target; deleted unless renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, platform::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    fd_.Reset();
    if (!renamed_) {
      ::unlink(path_.c_str());
    }
  }

  static platform::Result<TemporaryFile> Make(std::string_view folder) {
    std::string path = fmt::format("{}/{}XXXXXX", folder, kSavingPrefix);
    platform::UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd) {
      return platform::Fail(SystemError("open", path, errno));
    }
    return platform::Result<TemporaryFile>(std::in_place, std::move(path), std::move(fd));
  }

  // Writes all of `text`, makes the file owner-only and puts it on disk.
  platform::Error WriteAndSync(std::string_view text) {
    if (::fchmod(fd_.Get(), kFileMode) != 0) {
      return SystemError("chmod", path_, errno);
    }
    while (!text.empty()) {
      const ssize_t written = ::write(fd_.Get(), text.data(), text.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return SystemError("write", path_, errno);
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd_.Get()) != 0) {
      return SystemError("sync", path_, errno);
    }
    if (::close(fd_.Release()) != 0) {
      return SystemError("close", path_, errno);
    }
    return {};
  }

  platform::Error RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return SystemError("rename", target, errno);
    }
    renamed_ = true;
    return {};
  }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  bool renamed_ = false;
};

// Puts the folder's entry list on disk, so that a rename survives a crash; at best effort,
// since the file itself is written whatever comes of it.
void SyncFolder(std::string_view folder) {
  const platform::UniqueFd fd(
      ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) {
    ::fsync(fd.Get());
  }
}

platform::Error WriteFileAtomically(std::string_view folder, const std::string& path,
                                    std::string_view text) {
  platform::Result<TemporaryFile> temporary = TemporaryFile::Make(folder);
  if (!temporary) {
    return temporary.error();
  }
  if (platform::Error error = temporary->WriteAndSync(text)) {
    return error;
  }
  if (platform::Error error = temporary->RenameTo(path)) {
    return error;
  }
  SyncFolder(folder);
  return {};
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

bool MayHoldChangeOf(std::string_view name, std::string_view username) {
  return name.starts_with(SafeName(username) + "-") && name.ends_with(".data");
}

bool IsSaveUnderWay(const platform::Context& context, const RecoveryFile& file) {
  static constexpr platform::Duration kSaveGrace = platform::kMinute;
  const std::string_view name = std::string_view(file.Path).substr(file.Path.rfind('/') + 1);
  return name.starts_with(kSavingPrefix) &&
         (!file.Info || file.Info->ModTime.After(context.Now().Add(-kSaveGrace)));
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
  const std::string path = fmt::format("{}/{}", folder, recoveryFileName(username, updated_at));
  return platform::Error::Wrap("failed to write file", WriteFileAtomically(folder, path, *text));
}

platform::Result<std::vector<RecoveryFile>> GetRecoveryFiles(std::string_view folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  std::vector<std::string> names;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  if (error) {
    return platform::Fail(platform::Error::Wrap("failed to read recovery directory",
                                                SystemError("open", folder, error.value())));
  }
  // By name first, so that files of equal age keep one order from pass to pass.
  std::ranges::sort(names);

  std::vector<RecoveryFile> files;
  files.reserve(names.size());
  for (std::string& name : names) {
    RecoveryFile file{.Path = fmt::format("{}/{}", folder, name)};
    struct stat status {};
    if (::lstat(file.Path.c_str(), &status) == 0) {
      file.Info = FileInfo{
          .Name = std::move(name),
          .ModTime =
              platform::Time::FromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec).Local(),
          .IsDir = S_ISDIR(status.st_mode)};
    } else {
      platform::Error error = SystemError("lstat", file.Path, errno);
      log::Error("failed to get file info", platform::log::String("name", name),
                 platform::log::Err(std::move(error)));
    }
    files.push_back(std::move(file));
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
    platform::Error error = SystemError("unlink", path, errno);
    log::Error("failed to unlink file", platform::log::String("path", path),
               platform::log::Err(std::move(error)));
    return false;
  }
  return true;
}

void removeRecoveryFileIfExpired(const platform::Context& context, const std::string& path,
                                 const std::optional<FileInfo>& info,
                                 const config::Agent& settings) {
  if (!info) {
    return;
  }
  const platform::Time expired_time = info->ModTime.Add(settings.RecoveryDuration);
  if (context.Now().After(expired_time) && removeRecoveryFile(path, info)) {
    log::Warn("removed the expired recovery file", platform::log::String("path", path),
              platform::log::Instant("expiredTime", expired_time));
  }
}

}  // namespace korva::agent
