// EventSink: where a program reports its error and warning events for administrators, under
// an event source name.
//
// The system backend writes each event to the system log (syslog, read by journald) with the
// source name as its ident, errors at LOG_ERR and warnings at LOG_WARNING. What an event says
// (its text and identifier) is the caller's.
//
// Report may be called from any thread once the sink is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::platform {

enum class EventType { kError, kWarning };

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Writes one event holding one text string.
  virtual Error Report(EventType type, std::uint16_t category, std::uint32_t event_id,
                       std::string_view text) = 0;
};

// Opens the system log under `source`. Only one system source is open per process.
Result<std::shared_ptr<EventSink>> OpenSystemEventSource(std::string source);

}  // namespace korva::platform
