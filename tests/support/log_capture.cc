#include "support/log_capture.h"

#include "log/event_log.h"

namespace korva::support {

LogCapture::LogCapture() : previous_(platform::log::Default()) {
  auto level = std::make_shared<platform::log::LevelVar>(platform::log::Level::kDebug);
  platform::log::SetDefault(std::make_shared<const platform::log::Logger>(
      platform::log::NewJSONHandler(lines_, {.level = std::move(level)})));
  log::SetEventSink(events_);
}

LogCapture::~LogCapture() {
  log::SetEventSink(nullptr);
  platform::log::SetDefault(previous_);
}

std::vector<nlohmann::ordered_json> LogCapture::Records() const {
  std::vector<nlohmann::ordered_json> records;
  for (const std::string& line : lines_->Lines()) {
    records.push_back(nlohmann::ordered_json::parse(line));
  }
  return records;
}

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  for (const nlohmann::ordered_json& record : Records()) {
    messages.push_back(record.value("msg", ""));
  }
  return messages;
}

nlohmann::ordered_json LogCapture::Find(const std::string& message) const {
  for (nlohmann::ordered_json& record : Records()) {
    if (record.value("msg", "") == message) {
      return record;
    }
  }
  return nullptr;
}

}  // namespace korva::support
