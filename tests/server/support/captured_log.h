// CapturedLog: while it lives, the default logger writes JSON lines into memory, parsed for
// the test to look at; the logger before it comes back when it goes. One at a time.
#pragma once

#include <memory>
#include <vector>

#include "platform/json/record.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"

namespace korva::server::testing {

class CapturedLog {
 public:
  CapturedLog()
      : previous_(platform::log::Default()),
        output_(std::make_shared<platform::log::MemoryOutput>()) {
    platform::log::SetDefault(
        std::make_shared<const platform::log::Logger>(platform::log::NewJSONHandler(output_, {})));
  }
  ~CapturedLog() { platform::log::SetDefault(previous_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Every line written so far, as JSON objects.
  std::vector<platform::json::Document> Lines() const {
    std::vector<platform::json::Document> lines;
    for (const std::string& line : output_->Lines()) {
      lines.push_back(platform::json::Parse(line).value());
    }
    return lines;
  }

 private:
  std::shared_ptr<const platform::log::Logger> previous_;
  std::shared_ptr<platform::log::MemoryOutput> output_;
};

}  // namespace korva::server::testing
