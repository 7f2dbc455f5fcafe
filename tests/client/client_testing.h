// Helpers of the client library's tests: settings that point at a stand-in server, a context
// with a fake clock, and the default logger captured in memory (support::CapturedLog).
//
// For the test thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/config/client.h"
#include "platform/context.h"
#include "platform/env/reader.h"
#include "platform/json/record.h"
#include "platform/log/logger.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/stand_in_server.h"

namespace korva::client::testing {

// The settings with no variable set.
inline config::Client DefaultSettings() {
  return platform::env::Read<config::Client>(platform::env::FixedEnvironment({})).value();
}

// The default settings, aimed at `server`.
inline config::Client SettingsFor(const support::StandInServer& server, bool tls = false) {
  config::Client cfg = DefaultSettings();
  cfg.Scheme = tls ? "https" : "http";
  cfg.Host = "127.0.0.1";
  cfg.Port = server.Port();
  return cfg;
}

// A context whose waits pass at once and are recorded.
struct FakeTime {
  std::shared_ptr<support::FakeClock> clock = std::make_shared<support::FakeClock>();
  platform::Context context = platform::Context::Background().WithClock(clock);
};

using support::CapturedLog;

}  // namespace korva::client::testing
