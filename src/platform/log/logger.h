// The structured logger: levels, records, handlers and the process-wide default logger.
//
// A line is a Record (time, level, message, source position, attributes) that a Logger hands to
// its Handler. The text and JSON handlers (handlers.h) write one line per record on an Output;
// other handlers wrap them (the failure-history handler of the client library does). One
// process-wide default logger serves the free functions `Debug`, `Info`, `Warn` and `Error`; it
// can be replaced at any time with `SetDefault`.
//
// Levels are compared through a LevelVar that several handlers may share: a change applies at
// once to every line.
//
// Thread-safety: loggers, handlers and LevelVars may be used from any thread; the default
// logger is swapped atomically, and handlers serialise their own writes.
#pragma once

#include <atomic>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/log/value.h"

namespace korva::platform::log {

enum class Level : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view LevelName(Level level);

// A level that many handlers read and anyone may change.
class LevelVar {
 public:
  explicit LevelVar(Level level = Level::kInfo) : level_(static_cast<int>(level)) {}
  Level Get() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  void Set(Level level) { level_.store(static_cast<int>(level), std::memory_order_relaxed); }

 private:
  std::atomic<int> level_;
};

struct Record {
  platform::Time time;
  Level level = Level::kInfo;
  // Valid while the record is handled.
  std::string_view message;
  std::source_location source;
  std::vector<Attr> attrs;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // Whether a line at `level` would be written.
  virtual bool Enabled(const platform::Context& context, Level level) const = 0;
  // Writes (or otherwise handles) one record.
  virtual platform::Error Handle(const platform::Context& context, const Record& record) = 0;
  // A handler that adds `attrs` to every record, or puts its attributes under `name`.
  virtual std::shared_ptr<Handler> WithAttrs(std::vector<Attr> attrs) const = 0;
  virtual std::shared_ptr<Handler> WithGroup(std::string name) const = 0;
};

// The message of a logging call, which also captures where the call stands in the source.
struct Message {
  template <typename S>
  requires std::convertible_to<const S&, std::string_view> Message(
      const S& text,  // NOLINT(google-explicit-constructor): reads like a plain string
      std::source_location where = std::source_location::current())
      : text(text), where(where) {}

  std::string_view text;
  std::source_location where;
};

namespace detail {

// The attributes of one logging call, moved into the list: a braced list would copy each.
template <typename... A>
std::vector<Attr> AttrList(A&&... attrs) {
  std::vector<Attr> list;
  list.reserve(sizeof...(A));
  (list.push_back(std::forward<A>(attrs)), ...);
  return list;
}

}  // namespace detail

class Logger {
 public:
  explicit Logger(std::shared_ptr<Handler> handler) : handler_(std::move(handler)) {}

  const std::shared_ptr<Handler>& GetHandler() const { return handler_; }

  // Whether a line at `level` would be written; a caller on a busy path asks before it builds
  // the attributes of a line that may not show.
  bool Enabled(const platform::Context& context, Level level) const {
    return handler_->Enabled(context, level);
  }

  // Writes one line when the handler is enabled for `level`; the record's time is the
  // context's clock's now.
  void Log(const platform::Context& context, Level level, const Message& message,
           std::vector<Attr> attrs) const;

  template <typename... A>
  void Debug(const Message& message, A&&... attrs) const {
    Log(platform::Context::Background(), Level::kDebug, message,
        detail::AttrList(std::forward<A>(attrs)...));
  }
  template <typename... A>
  void Info(const Message& message, A&&... attrs) const {
    Log(platform::Context::Background(), Level::kInfo, message,
        detail::AttrList(std::forward<A>(attrs)...));
  }
  template <typename... A>
  void Warn(const Message& message, A&&... attrs) const {
    Log(platform::Context::Background(), Level::kWarn, message,
        detail::AttrList(std::forward<A>(attrs)...));
  }
  template <typename... A>
  void Error(const Message& message, A&&... attrs) const {
    Log(platform::Context::Background(), Level::kError, message,
        detail::AttrList(std::forward<A>(attrs)...));
  }

 private:
  std::shared_ptr<Handler> handler_;
};

// The process-wide default logger. Before anything is installed it writes text lines at Info
// on standard error.
std::shared_ptr<const Logger> Default();
void SetDefault(std::shared_ptr<const Logger> logger);

// Whether the default logger would write a line at `level`.
inline bool Enabled(const platform::Context& context, Level level) {
  return Default()->Enabled(context, level);
}

// Logging through the default logger, with or without the caller's context.
template <typename... A>
void Log(const platform::Context& context, Level level, const Message& message, A&&... attrs) {
  Default()->Log(context, level, message, detail::AttrList(std::forward<A>(attrs)...));
}
template <typename... A>
void Debug(const Message& message, A&&... attrs) {
  Default()->Log(platform::Context::Background(), Level::kDebug, message,
                 detail::AttrList(std::forward<A>(attrs)...));
}
template <typename... A>
void Info(const Message& message, A&&... attrs) {
  Default()->Log(platform::Context::Background(), Level::kInfo, message,
                 detail::AttrList(std::forward<A>(attrs)...));
}
template <typename... A>
void Warn(const Message& message, A&&... attrs) {
  Default()->Log(platform::Context::Background(), Level::kWarn, message,
                 detail::AttrList(std::forward<A>(attrs)...));
}
template <typename... A>
void Error(const Message& message, A&&... attrs) {
  Default()->Log(platform::Context::Background(), Level::kError, message,
                 detail::AttrList(std::forward<A>(attrs)...));
}

}  // namespace korva::platform::log
