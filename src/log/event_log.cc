/*
 * Sends each emitted line to two places, first the process-wide event sink and then the default
 * logger. `SetEventSink` keeps the sink in one atomic pointer, and `OpenEventSource` fills it at
 * start-up; `Emit` flattens the message and its attributes into one text for `report`, then logs
 * the line whatever `report` answered. Until a sink is set, lines reach the logger alone.
 */
#include "log/event_log.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace korva::log {
namespace {

// The function-local static is built at first use, so the sink does not depend on the
// initialisation order of other globals.
std::atomic<std::shared_ptr<platform::EventSink>>& Sink() {
  static std::atomic<std::shared_ptr<platform::EventSink>> sink;
  return sink;
}

}  // namespace

void OpenEventSource() {
  platform::Result<std::shared_ptr<platform::EventSink>> source =
      platform::OpenSystemEventSource(kEventSource);
  if (!source) {
    platform::log::Error("failed to open the event source", platform::log::Err(source.error()));
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): start-up, before any other thread runs
  }
  SetEventSink(std::move(*source));
}

void SetEventSink(std::shared_ptr<platform::EventSink> sink) { Sink().store(std::move(sink)); }

std::string getMessage(std::string_view message, const std::vector<platform::log::Attr>& attrs) {
  std::string text(message);
  for (const platform::log::Attr& attr : attrs) {
    text.append(" ").append(attr.key).append("=").append(attr.value.Text());
  }
  return text;
}

platform::Error report(platform::EventType type, std::uint32_t event_id, const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    platform::Error error = platform::Error::New("the text holds a NUL character");
    // Logged directly and not through `Emit`, which would bring the same text back here.
    platform::log::Error("failed to convert the event text to UTF-16", platform::log::Err(error),
                         platform::log::String("msg", text));
    return error;
  }
  // The local copy keeps the sink alive during the report even if another thread replaces it
  // meanwhile.
  const std::shared_ptr<platform::EventSink> sink = Sink().load();
  if (!sink) {
    return platform::Error::New("the event source is not open");
  }
  return sink->Report(type, kEventCategory, event_id, text);
}

void Emit(platform::log::Level level, const platform::log::Message& message,
          std::vector<platform::log::Attr> attrs) {
  Emit(platform::Context::Background(), level, message, std::move(attrs));
}

void Emit(const platform::Context& context, platform::log::Level level,
          const platform::log::Message& message, std::vector<platform::log::Attr> attrs) {
  // Every level other than kError, Info and Debug included, is reported as a warning event.
  const bool is_error = level == platform::log::Level::kError;
  // An event that cannot be written never keeps the line from the logger.
  static_cast<void>(report(is_error ? platform::EventType::kError : platform::EventType::kWarning,
                           is_error ? kErrorEventID : kWarningEventID,
                           getMessage(message.text, attrs)));
  // The attributes are moved only here, after `getMessage` has read them.
  platform::log::Default()->Log(context, level, message, std::move(attrs));
}

void ErrorExit(const platform::Error& error, std::source_location where) {
  Emit(platform::log::Level::kError, platform::log::Message(error.Text(), where), {});
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

}  // namespace korva::log
