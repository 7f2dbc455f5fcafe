/*
 * Stores each reported event in a list under a mutex and hands out copies of that list.
 */
#include "tests/support/recording_event_sink.h"

namespace korva::support {

platform::Error RecordingEventSink::Report(platform::EventType type, std::uint16_t category,
                                           std::uint32_t event_id, std::string_view text) {
  const std::lock_guard lock(mutex_);
  // The text is copied, as the caller's view need not outlive the call.
  events_.push_back(RecordedEvent{type, category, event_id, std::string(text)});
  return {};
}

std::vector<RecordedEvent> RecordingEventSink::Events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace korva::support
