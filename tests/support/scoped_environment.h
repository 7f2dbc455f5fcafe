// ScopedEnvironment: an environment variable set for the life of a guard, and put back as it
// was (or unset) when the guard goes. The environment is the process's: only a test that runs
// alone in its process, on one thread, may use it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace korva::support {

// NOLINTBEGIN(concurrency-mt-unsafe)
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace korva::support
