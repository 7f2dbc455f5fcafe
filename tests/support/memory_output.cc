/*
 * Appends log lines under a mutex; readers get a copy, which later writes leave unchanged.
 */
#include "tests/support/memory_output.h"

namespace korva::support {

void MemoryOutput::WriteLine(std::string_view line) {
  const std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemoryOutput::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace korva::support
