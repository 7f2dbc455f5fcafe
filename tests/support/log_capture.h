// LogCapture: a CapturedLog of every line (Debug and up) that also records every event of the
// agent's event log instead of letting it reach the system log. The previous logger and sink
// come back when it goes.
//
// Made and dropped on the test's thread; the code under test may log from any thread.
#pragma once

#include <memory>
#include <vector>

#include "tests/support/captured_log.h"
#include "tests/support/recording_event_sink.h"

namespace korva::support {

class LogCapture : public CapturedLog {
 public:
  LogCapture();
  ~LogCapture() override;

  std::vector<RecordedEvent> Events() const { return events_->Events(); }

 private:
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
};

}  // namespace korva::support
