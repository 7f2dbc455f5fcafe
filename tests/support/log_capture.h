// LogCapture: while it lives, every line of the process default logger (Debug and up) is kept
// as a JSON record, and every event of the agent's event log is recorded instead of reaching
// the system log. The previous logger and sink come back when it goes.
//
// Made and dropped on the test's thread; the code under test may log from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event_log.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"

namespace korva::support {

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // Each line written so far, parsed: {"time":..., "level":"INFO", "msg":..., attributes...}.
  std::vector<nlohmann::ordered_json> Records() const;
  // The "msg" of each line, in order.
  std::vector<std::string> Messages() const;
  // The first line with this message; null when there is none.
  nlohmann::ordered_json Find(const std::string& message) const;
  std::vector<platform::RecordedEvent> Events() const { return events_->Events(); }
  // Where the lines are kept, for code under test that installs a JSON logger of its own.
  std::shared_ptr<platform::log::Output> Output() const { return lines_; }

 private:
  std::shared_ptr<const platform::log::Logger> previous_;
  std::shared_ptr<platform::log::MemoryOutput> lines_ =
      std::make_shared<platform::log::MemoryOutput>();
  std::shared_ptr<platform::RecordingEventSink> events_ =
      std::make_shared<platform::RecordingEventSink>();
};

}  // namespace korva::support
