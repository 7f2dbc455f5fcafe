// Helpers of the client library's tests: settings that point at a stand-in server, a context
// with a fake clock, and the default logger captured in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/config/client.h"
#include "platform/context.h"
#include "platform/env/reader.h"
#include "platform/fake_clock.h"
#include "platform/json/record.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "tests/support/stand_in_server.h"

namespace korva::client::testing {

// The settings with no variable set.
inline config::Client DefaultSettings() {
  return platform::env::Read<config::Client>(platform::env::FixedEnvironment({})).value();
}

// The default settings, aimed at `server`.
inline config::Client SettingsFor(const test::StandInServer& server, bool tls = false) {
  config::Client cfg = DefaultSettings();
  cfg.Scheme = tls ? "https" : "http";
  cfg.Host = "127.0.0.1";
  cfg.Port = server.Port();
  return cfg;
}

// A context whose waits pass at once and are recorded.
struct FakeTime {
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  platform::Context context = platform::Context::Background().WithClock(clock);
};

// While it lives, the default logger writes JSON lines at `level` and above into memory; the
// logger before it comes back when it goes.
class CapturedLog {
 public:
  explicit CapturedLog(platform::log::Level level = platform::log::Level::kDebug)
      : previous_(platform::log::Default()),
        output_(std::make_shared<platform::log::MemoryOutput>()),
        level_(std::make_shared<platform::log::LevelVar>(level)) {
    platform::log::SetDefault(std::make_shared<const platform::log::Logger>(
        platform::log::NewJSONHandler(output_, {.add_source = false, .level = level_})));
  }
  ~CapturedLog() { platform::log::SetDefault(previous_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<platform::json::Document> Lines() const {
    std::vector<platform::json::Document> lines;
    for (const std::string& line : output_->Lines()) {
      lines.push_back(platform::json::Parse(line).value());
    }
    return lines;
  }

  // The messages of the lines at `level`, in order.
  std::vector<std::string> Messages(std::string_view level) const {
    std::vector<std::string> messages;
    for (const platform::json::Document& line : Lines()) {
      if (line["level"] == level) messages.push_back(line["msg"].get<std::string>());
    }
    return messages;
  }

  std::vector<std::string> RawLines() const { return output_->Lines(); }

 private:
  std::shared_ptr<const platform::log::Logger> previous_;
  std::shared_ptr<platform::log::MemoryOutput> output_;
  std::shared_ptr<platform::log::LevelVar> level_;
};

}  // namespace korva::client::testing
