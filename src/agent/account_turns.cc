/*
 * Keeps held names in one mutex-guarded set; a name's presence there blocks further takers.
 */
#include "agent/account_turns.h"

namespace korva::agent {

AccountTurns::Turn AccountTurns::Take(std::string_view account) {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !held_.contains(account); });
  held_.emplace(account);
  return {*this, std::string(account)};
}

AccountTurns::Turn::~Turn() {
  {
    const std::lock_guard lock(turns_.mutex_);
    turns_.held_.erase(account_);
  }
  // Waiters for different accounts share this condition, so waking just one could wake the wrong
  // thread.
  turns_.released_.notify_all();
}

}  // namespace korva::agent
