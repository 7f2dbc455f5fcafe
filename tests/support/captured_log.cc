/*
 * Swaps the process default logger for one that writes JSON into a MemoryOutput, and answers a
 * test's questions from what was written. Messages and Find go through Lines, which parses a new
 * snapshot of the whole output at each call, while Print shows the raw text.
 */
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace korva::support {

// The initializer list saves the old default before the body replaces it; the destructor needs it
// to undo the swap.
CapturedLog::CapturedLog(platform::log::Level level)
    : previous_(platform::log::Default()), output_(std::make_shared<MemoryOutput>()) {
  platform::log::SetDefault(
      std::make_shared<const platform::log::Logger>(platform::log::NewJSONHandler(
          output_, {.level = std::make_shared<platform::log::LevelVar>(level)})));
}

CapturedLog::~CapturedLog() {
  platform::log::SetDefault(previous_);
  if (::testing::Test::HasFailure()) {
    Print();
  }
}

void CapturedLog::Print() const {
  const std::vector<std::string> lines = RawLines();
  std::fprintf(stderr, "--- the %zu log lines captured:\n", lines.size());
  for (const std::string& line : lines) {
    std::fprintf(stderr, "%s%s", line.c_str(), line.ends_with('\n') ? "" : "\n");
  }
  std::fprintf(stderr, "--- end of the captured log lines\n");
}

std::vector<platform::json::Document> CapturedLog::Lines() const {
  std::vector<platform::json::Document> lines;
  for (const std::string& line : output_->Lines()) {
    lines.push_back(platform::json::Parse(line).value());
  }
  return lines;
}

std::vector<std::string> CapturedLog::Messages(std::string_view level) const {
  std::vector<std::string> messages;
  for (const platform::json::Document& line : Lines()) {
    // A line without a "level" reads as "" here, so it is kept only when no level is asked for.
    if (level.empty() || line.value("level", "") == level) {
      messages.push_back(line.value("msg", ""));
    }
  }
  return messages;
}

platform::json::Document CapturedLog::Find(std::string_view message) const {
  for (platform::json::Document& line : Lines()) {
    if (line.value("msg", "") == message) {
      return line;
    }
  }
  return nullptr;
}

}  // namespace korva::support
