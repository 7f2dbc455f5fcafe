#include "agent/recovery_index.h"

namespace korva::agent {

void RecoveryIndex::Saved(const std::string& path, std::string_view account,
                          const platform::Time& updated_at) {
  const std::lock_guard lock(mutex_);
  KeepLocked(path, account, updated_at);
}

RecoveryIndex::Verdict RecoveryIndex::Read(const std::string& path, std::string_view account,
                                           const platform::Time& updated_at) {
  const std::lock_guard lock(mutex_);
  if (retired_.contains(path)) {
    return Verdict::kRetired;
  }
  if (CoveredLocked(account, updated_at)) {
    return Verdict::kCovered;
  }
  KeepLocked(path, account, updated_at);
  return Verdict::kReplay;
}

RecoveryIndex::Verdict RecoveryIndex::Judge(std::string_view path, std::string_view account,
                                            const platform::Time& updated_at) const {
  const std::lock_guard lock(mutex_);
  if (retired_.contains(path)) {
    return Verdict::kRetired;
  }
  return CoveredLocked(account, updated_at) ? Verdict::kCovered : Verdict::kReplay;
}

bool RecoveryIndex::IsRetired(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  return retired_.contains(path);
}

std::vector<RecoveryIndex::Covered> RecoveryIndex::Delivered(std::string_view account,
                                                             const platform::Time& updated_at) {
  const std::lock_guard lock(mutex_);
  Account& delivered = AccountLocked(account)->second;
  if (!delivered.newest_delivered || delivered.newest_delivered->Before(updated_at)) {
    delivered.newest_delivered = updated_at;
  }
  std::vector<Covered> covered;
  for (auto kept = delivered.kept.begin(); kept != delivered.kept.end();) {
    if (!kept->second.Before(updated_at)) {
      ++kept;
      continue;
    }
    account_of_.erase(kept->first);
    covered.push_back({.path = kept->first, .updated_at = kept->second});
    kept = delivered.kept.erase(kept);
  }
  return covered;
}

void RecoveryIndex::Forget(std::string_view path) {
  const std::lock_guard lock(mutex_);
  ForgetLocked(path);
}

void RecoveryIndex::Retire(const std::string& path) {
  const std::lock_guard lock(mutex_);
  ForgetLocked(path);
  retired_.insert(path);
}

RecoveryIndex::Accounts::iterator RecoveryIndex::AccountLocked(std::string_view account) {
  auto state = accounts_.find(account);
  if (state == accounts_.end()) {
    state = accounts_.emplace(std::string(account), Account()).first;
  }
  return state;
}

void RecoveryIndex::KeepLocked(const std::string& path, std::string_view account,
                               const platform::Time& updated_at) {
  ForgetLocked(path);  // what it held before
  const auto state = AccountLocked(account);
  state->second.kept.emplace(path, updated_at);
  account_of_.emplace(path, state->first);
}

bool RecoveryIndex::CoveredLocked(std::string_view account,
                                  const platform::Time& updated_at) const {
  const auto state = accounts_.find(account);
  return state != accounts_.end() && state->second.newest_delivered &&
         updated_at.Before(*state->second.newest_delivered);
}

void RecoveryIndex::ForgetLocked(std::string_view path) {
  if (const auto retired = retired_.find(path); retired != retired_.end()) {
    retired_.erase(retired);
  }
  const auto owner = account_of_.find(path);
  if (owner == account_of_.end()) {
    return;
  }
  const auto state = accounts_.find(owner->second);
  state->second.kept.erase(state->second.kept.find(path));
  if (state->second.kept.empty() && !state->second.newest_delivered) {
    accounts_.erase(state);  // an account with nothing to remember
  }
  account_of_.erase(owner);
}

}  // namespace korva::agent
