#include "platform/event_log.h"

#include <syslog.h>

#include <atomic>

#include <fmt/format.h>

namespace korva::platform {
namespace {

// The system log keeps a pointer to its ident for as long as it is open, so the source owns
// the text and closes the log when it goes.
class SystemEventSource final : public EventSink {
 public:
  explicit SystemEventSource(std::string source) : source_(std::move(source)) {
    ::openlog(source_.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  }
  SystemEventSource(const SystemEventSource&) = delete;
  SystemEventSource& operator=(const SystemEventSource&) = delete;
  ~SystemEventSource() override {
    ::closelog();
    Opened().store(false);
  }

  static std::atomic<bool>& Opened() {
    static std::atomic<bool> opened{false};
    return opened;
  }

  Error Report(EventType type, std::uint16_t category, std::uint32_t event_id,
               std::string_view text) override {
    const int priority = type == EventType::kError ? LOG_ERR : LOG_WARNING;
    // The text goes in as an argument, never as the format.
    ::syslog(priority, "%.*s [category=%u id=0x%08X]", static_cast<int>(text.size()), text.data(),
             static_cast<unsigned>(category), static_cast<unsigned>(event_id));
    return {};
  }

 private:
  std::string source_;
};

}  // namespace

Result<std::shared_ptr<EventSink>> OpenSystemEventSource(std::string source) {
  if (source.empty() || source.find('\0') != std::string::npos) {
    return Fail(Error::New(fmt::format("invalid event source name \"{}\"", source)));
  }
  bool already = false;
  if (!SystemEventSource::Opened().compare_exchange_strong(already, true)) {
    return Fail(Error::New("an event source is open already"));
  }
  return std::make_shared<SystemEventSource>(std::move(source));
}

}  // namespace korva::platform
