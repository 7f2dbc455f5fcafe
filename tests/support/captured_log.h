// CapturedLog: while it lives, the process default logger writes JSON lines at `level` and
// above into memory, for the test to read back parsed; the logger before it comes back when it
// goes. One at a time.
//
// When the test that made it has failed by the time it goes, the lines are printed on standard
// error (`Print`), so that a failure shows what the code under test logged.
//
// Made and dropped on the test's thread; the code under test may log from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "tests/support/memory_output.h"

namespace korva::support {

class CapturedLog {
 public:
  explicit CapturedLog(platform::log::Level level = platform::log::Level::kDebug);
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  virtual ~CapturedLog();

  // Each line written so far, parsed: {"time":..., "level":"INFO", "msg":..., attributes...}.
  std::vector<platform::json::Document> Lines() const;
  // The lines as they were written.
  std::vector<std::string> RawLines() const { return output_->Lines(); }
  // The "msg" of each line, in order; of the lines at `level` ("ERROR", ...) when given.
  std::vector<std::string> Messages(std::string_view level = {}) const;
  // The first line with this message; null when there is none.
  platform::json::Document Find(std::string_view message) const;
  // Writes the lines as they were written to standard error, between two marks.
  void Print() const;
  // Where the lines are kept, for code under test that installs a JSON logger of its own.
  std::shared_ptr<platform::log::Output> Output() const { return output_; }

 private:
  std::shared_ptr<const platform::log::Logger> previous_;
  std::shared_ptr<MemoryOutput> output_;
};

}  // namespace korva::support
