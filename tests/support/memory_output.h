// MemoryOutput: a log output for tests that keeps every line written to it, in order, in place
// of standard error.
//
// WriteLine and Lines may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/handlers.h"

namespace korva::support {

class MemoryOutput final : public platform::log::Output {
 public:
  void WriteLine(std::string_view line) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace korva::support
