#include "platform/log/logger.h"

#include <atomic>

#include "platform/log/handlers.h"

namespace korva::platform::log {
namespace {

// Created on first use, so that logging during static initialisation in other files finds a
// logger.
std::atomic<std::shared_ptr<const Logger>>& DefaultSlot() {
  static std::atomic<std::shared_ptr<const Logger>> slot(std::make_shared<const Logger>(
      NewTextHandler(Output::Stderr(), HandlerOptions{.add_source = false, .level = nullptr})));
  return slot;
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  // Reached by a number outside the four names, such as 2.
  return "INFO";
}

void Logger::Log(const platform::Context& context, Level level, const Message& message,
                 std::vector<Attr> attrs) const {
  if (!handler_->Enabled(context, level)) {
    return;
  }
  const Record record{.time = context.Now(),
                      .level = level,
                      .message = message.text,
                      .source = message.where,
                      .attrs = std::move(attrs)};
  // A handler's failure has nowhere better to go than the line it failed to write.
  static_cast<void>(handler_->Handle(context, record));
}

std::shared_ptr<const Logger> Default() { return DefaultSlot().load(); }

// Callers still holding the old logger keep it alive through their own pointer. `logger` must not
// be null: the free functions use Default() without a test.
void SetDefault(std::shared_ptr<const Logger> logger) { DefaultSlot().store(std::move(logger)); }

}  // namespace korva::platform::log
