// RecoveryIndex: what the recovery store knows, in memory, of the changes it keeps while the
// agent runs, so that a delivered change finds the older kept changes of its account without
// listing the folder, and so that no kept change is ever sent after a newer change of its
// account or twice.
//
// It holds:
//   - the kept changes: for each recovery file that a save wrote or that a pass (or the start)
//     read, the account and the time of change it holds;
//   - per account, the newest time of change delivered in this run: a kept change of the
//     account that is older is covered and never sent (one small entry for each account
//     delivered during the run);
//   - the retired files: files whose change was delivered or covered but which could not be
//     deleted. No pass of this run reads them again; the folder being the store's only durable
//     state, the next run sends them again unless they are removed. A new save to the same
//     path makes it a kept change again.
//
// Who calls it: the agent thread fills it once at start with what the folder holds (`Read`, in
// `SetRecoveryHandler`) and then records its saves (`Saved`) and deliveries (`Delivered`); the
// recovery timer thread records what its passes read (`Read`), asks again before each replay
// (`Judge`) and records its deliveries; both tell it of the files they deleted (`Forget`) or
// could not delete (`Retire`). Thread-safe: one mutex, held only for a few map operations, so
// that a delivery (the agent's hot path) pays no more than that.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time.h"

namespace korva::agent {

class RecoveryIndex {
 public:
  // What is to be done with a kept change.
  enum class Verdict {
    kReplay,   // send it
    kCovered,  // a newer change of its account was delivered: delete it
    kRetired,  // its file is retired: leave it
  };

  // A kept change that a delivery covers.
  struct Covered {
    std::string path;
    platform::Time updated_at;
  };

  RecoveryIndex() = default;
  RecoveryIndex(const RecoveryIndex&) = delete;
  RecoveryIndex& operator=(const RecoveryIndex&) = delete;

  // A save wrote a change of `account` at `updated_at` to `path`, retired or not.
  void Saved(const std::string& path, std::string_view account, const platform::Time& updated_at);

  // A pass (or the start) read that change from `path`; it is recorded unless it is covered or
  // the path retired.
  Verdict Read(const std::string& path, std::string_view account, const platform::Time& updated_at);

  // The verdict on the change that `path` was read to hold, as it stands now.
  Verdict Judge(std::string_view path, std::string_view account,
                const platform::Time& updated_at) const;

  bool IsRetired(std::string_view path) const;

  // A change of `account` at `updated_at` was delivered: the kept changes of the account that it
  // covers, which are no longer recorded as kept and are the caller's to delete.
  std::vector<Covered> Delivered(std::string_view account, const platform::Time& updated_at);

  // Nothing stands at `path` any more.
  void Forget(std::string_view path);

  // The file at `path` holds a covered or delivered change and could not be deleted.
  void Retire(const std::string& path);

 private:
  struct Account {
    std::optional<platform::Time> newest_delivered;
    std::map<std::string, platform::Time, std::less<>> kept;  // path: time of change
  };

  using Accounts = std::map<std::string, Account, std::less<>>;

  // The account's entry, made when there is none.
  Accounts::iterator AccountLocked(std::string_view account);
  // Records the change that `path` holds now, and only that.
  void KeepLocked(const std::string& path, std::string_view account,
                  const platform::Time& updated_at);
  bool CoveredLocked(std::string_view account, const platform::Time& updated_at) const;
  void ForgetLocked(std::string_view path);

  mutable std::mutex mutex_;
  Accounts accounts_;
  std::map<std::string, std::string, std::less<>> account_of_;  // kept path: its account
  std::set<std::string, std::less<>> retired_;
};

}  // namespace korva::agent
