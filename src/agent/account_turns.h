// AccountTurns: lets one thread at a time deliver the changes of one account, so that the
// message loop and a recovery pass never have two changes of the same account in flight at
// once and the server takes them in the order in which they were judged current.
//
// `Take` waits while another thread holds the account's turn and hands back a `Turn` that
// gives it up when it goes. Accounts are told apart by their exact name. Any thread; a thread
// holds at most one turn at a time, so no two turns ever wait for each other.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace korva::agent {

class AccountTurns {
 public:
  class Turn {
   public:
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend class AccountTurns;
    Turn(AccountTurns& turns, std::string account) : turns_(turns), account_(std::move(account)) {}
    AccountTurns& turns_;
    std::string account_;
  };

  AccountTurns() = default;
  AccountTurns(const AccountTurns&) = delete;
  AccountTurns& operator=(const AccountTurns&) = delete;

  [[nodiscard]] Turn Take(std::string_view account);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace korva::agent
