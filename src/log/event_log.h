// The agent's reporting of errors and warnings: every Error and Warn line of the agent is also
// written as an event of its event source, for the administrators who watch the machine's
// event log rather than its standard error.
//
// `Error` and `Warn` write one event (text: the message, then " key=value" for each attribute)
// and then the same line through the process default logger; `ErrorExit` does the same with an
// error's text and ends the process with status 1. Info and Debug lines never come here.
//
// The event source is opened once at start-up (`OpenEventSource`) before any other thread runs;
// after that, every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/event_log.h"
#include "platform/log/logger.h"

namespace korva::log {

// The source name, which is also the agent's service name.
inline constexpr char kEventSource[] = "KORVA-ADTollvane";
inline constexpr std::uint16_t kEventCategory = 2;
inline constexpr std::uint32_t kErrorEventID = 0xC000006E;
inline constexpr std::uint32_t kWarningEventID = 0x8000006F;

// Opens the system event source under kEventSource; a failure is written through the default
// logger and ends the process with status 1.
void OpenEventSource();
// Replaces the event sink (tests record events with it).
void SetEventSink(std::shared_ptr<platform::EventSink> sink);

// The event text: the message, then " key=value" for each attribute in its text form.
std::string getMessage(std::string_view message, const std::vector<platform::log::Attr>& attrs);

// Writes one event; a text holding a NUL writes no event and an Error line instead.
platform::Error report(platform::EventType type, std::uint32_t event_id, const std::string& text);

void Emit(platform::log::Level level, const platform::log::Message& message,
          std::vector<platform::log::Attr> attrs);
// The same under `context`, which bounds what the line's handler does with it (the failure
// history post of an Error line ends when the context does).
void Emit(const platform::Context& context, platform::log::Level level,
          const platform::log::Message& message, std::vector<platform::log::Attr> attrs);

template <typename... A>
void Error(const platform::log::Message& message, A&&... attrs) {
  Emit(platform::log::Level::kError, message, {std::forward<A>(attrs)...});
}

template <typename... A>
void Error(const platform::Context& context, const platform::log::Message& message, A&&... attrs) {
  Emit(context, platform::log::Level::kError, message, {std::forward<A>(attrs)...});
}

template <typename... A>
void Warn(const platform::log::Message& message, A&&... attrs) {
  Emit(platform::log::Level::kWarn, message, {std::forward<A>(attrs)...});
}

[[noreturn]] void ErrorExit(const platform::Error& error,
                            std::source_location where = std::source_location::current());

}  // namespace korva::log
