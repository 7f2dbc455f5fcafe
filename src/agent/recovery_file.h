// The recovery store's files: one enciphered file per password change that the server did not
// take, kept in the recovery folder until a replay delivers it or it grows too old.
//
// A file is named "<account>-<YYYY-MM-DD-HHMMSS[.mmm]>.data" from the account name and the
// time of change in the change's own zone (milliseconds with trailing zeros dropped, the point
// too when they are zero), and holds one line: `encoding::Encrypt` of the change's compact JSON
// ("username", "password", "updatedAt"). Characters that could lead the name out of the folder
// (path separators, the drive mark ":", NUL) and "%" itself are written as "%XX"; every other
// character keeps its exact form, so a file always lands directly inside the folder and two
// accounts never share a name. The store never reads a name back: whatever a file in the
// folder is named, it is listed and replayed.
//
// The store reads only what it could have written itself: a regular file of the agent's own
// user, not through a symbolic link, of at most kMaxRecoveryFileSize bytes. Whatever else stands
// in the folder (a link to a file elsewhere, another user's file, a huge file) is refused with an
// error naming its path and never replayed.
//
// `SaveFile` runs on the agent thread; listing and deleting run on the recovery timer thread
// beside it. The folder is not locked: a file is written under a temporary name in the folder
// and renamed into place once it is on disk, so no reader or crash ever meets half a file under
// a recovery file's name. A temporary file that a save left behind more than a minute ago is
// either whole (replayed like any recovery file) or unfinished (`IsUnfinishedSave`). Every
// function may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/agent.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/time.h"
#include "server/config/secret.h"

namespace korva::agent {

// What the folder tells of one of its entries.
struct FileInfo {
  std::string Name;
  platform::Time ModTime;  // in the local zone
  bool IsDir = false;
};

struct RecoveryFile {
  std::string Path;              // the folder, "/" and the entry's name
  std::optional<FileInfo> Info;  // empty when it could not be read
};

// Recovery files are first written under a name of this prefix and renamed into place.
inline constexpr std::string_view kSavingPrefix = ".saving-";

// The largest recovery file read: above the largest the agent can write, whatever the
// notification held (about 512 KiB, for two texts of the longest length the layout allows).
inline constexpr std::size_t kMaxRecoveryFileSize = std::size_t{1} << 20U;

// Whether `file` is a save still under way: a temporary file written in the last minute. An
// older one was left by a crash and is replayed like any recovery file.
bool IsSaveUnderWay(const platform::Context& context, const RecoveryFile& file);

// Whether `file` is a temporary file that a save left more than a minute ago: one that does
// not decipher was cut short and will never be read.
bool IsUnfinishedSave(const platform::Context& context, const RecoveryFile& file);

// The text of the recovery file at `path`, read as described above.
platform::Result<std::string> ReadRecoveryFile(const std::string& path);

// The file name of a change of `username` at `updated_at`.
std::string recoveryFileName(std::string_view username, const platform::Time& updated_at);

// The path of that file in `folder`.
std::string recoveryFilePath(std::string_view folder, std::string_view username,
                             const platform::Time& updated_at);

// Writes the change, enciphered under `key`, as a file of mode 0600 in `folder`, replacing a
// file of the same name.
platform::Error SaveFile(std::string_view folder, const server::config::Secret& key,
                         std::string_view username, std::string_view password,
                         const platform::Time& updated_at);

// The entry `name` of `folder` with its information; "lstat <path>: <reason>" when that cannot
// be read.
platform::Result<RecoveryFile> StatRecoveryFile(std::string_view folder, std::string_view name);

// The names of every entry of `folder`, sub-folders included, in the order of their bytes;
// "failed to read recovery directory: open <folder>: <reason>" when it cannot be listed.
platform::Result<std::vector<std::string>> RecoveryFileNames(std::string_view folder);

// Every entry of `folder`, sub-folders included, oldest modification first; entries whose
// information cannot be read (an Error line each) come last.
platform::Result<std::vector<RecoveryFile>> GetRecoveryFiles(std::string_view folder);

// Deletes the file; true when it is gone, else an Error line.
bool removeRecoveryFile(const std::string& path, const std::optional<FileInfo>& info);

// Deletes the file, with a Warn line, once `context.Now()` is after its modification time plus
// the recovery duration; true when it did. A file without information is never deleted for age.
bool removeRecoveryFileIfExpired(const platform::Context& context, const std::string& path,
                                 const std::optional<FileInfo>& info,
                                 const config::Agent& settings);

}  // namespace korva::agent
