// Eventually: polls a condition that another thread or process makes true, for tests of real
// peers. Returns as soon as it holds, or false after `limit` of real time.
//
// Any thread.
#pragma once

#include <chrono>
#include <thread>

namespace korva::support {

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace korva::support
