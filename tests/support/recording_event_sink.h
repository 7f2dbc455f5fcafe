// RecordingEventSink: an event sink for tests that keeps every event reported to it, in order,
// instead of writing it to the system log.
//
// Report and Events may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/event_log.h"

namespace korva::support {

struct RecordedEvent {
  platform::EventType type;
  std::uint16_t category;
  std::uint32_t event_id;
  std::string text;

  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

class RecordingEventSink final : public platform::EventSink {
 public:
  platform::Error Report(platform::EventType type, std::uint16_t category, std::uint32_t event_id,
                         std::string_view text) override;
  std::vector<RecordedEvent> Events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace korva::support
