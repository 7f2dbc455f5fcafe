/*
 * Checks the log lines that the text and JSON handlers produce, from single values up to several
 * threads writing at once. The fixture gives each test its own in-memory output and an adjustable
 * level, and the handlers share both through pointers. Tests that compare whole lines log through
 * a context with a fixed clock; the others match only parts of a line or a pattern. The last test
 * replaces the process-wide default logger and has to put it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "tests/support/fake_clock.h"
#include "tests/support/memory_output.h"

namespace korva::platform::log {
namespace {

using support::FakeClock;
using support::MemoryOutput;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Password {
  std::string clear;
  // The handlers log this value in place of the struct, so the clear text does not reach a line
  // when a Password is passed to Any().
  Value LogValue() const { return Value::String("***"); }
};

class LogTest : public ::testing::Test {
 protected:
  // Lines stamped with a fixed time, so that whole lines can be compared.
  Context FixedTime() const {
    // The nanoseconds show how the formats differ: text lines cut the time to .123, JSON lines
    // keep all nine digits.
    return Context::Background().WithClock(
        std::make_shared<FakeClock>(Time::FromUnix(1'766'361'600, 123'456'789)));
  }

  std::shared_ptr<MemoryOutput> output_ = std::make_shared<MemoryOutput>();
  // Shared and not copied, so a later Set() reaches handlers that already exist.
  std::shared_ptr<LevelVar> level_ = std::make_shared<LevelVar>(Level::kInfo);
};

TEST_F(LogTest, TextLinesQuoteWhatCouldNotBeReadBack) {
  const Logger logger(NewTextHandler(output_, {.level = level_}));
  // Plain words such as ldaps, 1.5s and *** stay bare. Values with spaces, quotes or line breaks
  // are quoted and escaped, and so is the empty string, which would otherwise look like a missing
  // value. A group becomes a dotted prefix on its keys.
  logger.Log(
      FixedTime(), Level::kInfo, "config",
      {String("ad_scheme", "ldaps"), Int("ad_port", 636), Bool("skip", false),
       Span("wait", kMillisecond * 1500), String("dn", "cn=John Smith,dc=x"), String("empty", ""),
       String("quote", "say \"hi\"\n"), Any("password", Password{"secret"}),
       Err(Error::New("failed to bind: invalid credentials")),
       Group("client", String("scheme", "http"), Int("port", 18080))});
  EXPECT_THAT(output_->Lines(),
              ElementsAre("time=2025-12-22T00:00:00.123Z level=INFO msg=config ad_scheme=ldaps "
                          "ad_port=636 skip=false wait=1.5s dn=\"cn=John Smith,dc=x\" empty=\"\" "
                          "quote=\"say \\\"hi\\\"\\n\" password=*** "
                          "err=\"failed to bind: invalid credentials\" client.scheme=http "
                          "client.port=18080\n"));
}

TEST_F(LogTest, JsonLinesCarryTypedValues) {
  const Logger logger(NewJSONHandler(output_, {.level = level_}));
  // A duration is written as a whole number of nanoseconds, so one second is 1000000000, where the
  // text handler would use a unit. A group becomes a nested object.
  logger.Log(FixedTime(), Level::kError, "failed to update password",
             {String("username", "<j&d>"), Span("wait", kSecond), Any("password", Password{"x"}),
              Instant("at", Time::FromUnix(0)), Err(Error::New("boom")),
              Group("ids", String("dn", "cn=a"))});
  EXPECT_THAT(output_->Lines(),
              ElementsAre(R"({"time":"2025-12-22T00:00:00.123456789Z","level":"ERROR",)"
                          R"("msg":"failed to update password","username":"\u003cj\u0026d\u003e",)"
                          R"("wait":1000000000,"password":"***","at":"1970-01-01T00:00:00Z",)"
                          R"("err":"boom","ids":{"dn":"cn=a"}})"
                          "\n"));
}

TEST_F(LogTest, SourcePositionNamesTheLoggingCall) {
  const Logger text(NewTextHandler(output_, {.add_source = true, .level = level_}));
  text.Info("here");
  // Has to stay directly below the logging call, since it works out that call's line by
  // subtracting one.
  const int line = __LINE__ - 1;
  EXPECT_THAT(output_->Lines().at(0), HasSubstr(fmt::format("log_test.cc:{} msg=here", line)));

  const Logger json(NewJSONHandler(output_, {.add_source = true, .level = level_}));
  json.Info("there");
  EXPECT_THAT(
      output_->Lines().at(1),
      MatchesRegex(
          R"(.*"source":\{"function":".*","file":".*log_test.cc","line":[0-9]+\},"msg":"there".*)"));
}

TEST_F(LogTest, SharedLevelAppliesAtOnceToEveryHandler) {
  const Logger text(NewTextHandler(output_, {.level = level_}));
  const Logger json(NewJSONHandler(output_, {.level = level_}));
  text.Debug("hidden");
  json.Debug("hidden");
  level_->Set(Level::kDebug);
  text.Debug("shown");
  json.Debug("shown");
  level_->Set(Level::kError);
  text.Warn("hidden");
  // Of the five calls only the two made at debug level got through: the first two came before the
  // level was lowered, and the warning came after it was raised to error.
  ASSERT_EQ(output_->Lines().size(), 2U);
  EXPECT_THAT(output_->Lines()[0], HasSubstr("level=DEBUG msg=shown"));
  EXPECT_THAT(output_->Lines()[1], HasSubstr(R"("level":"DEBUG","msg":"shown")"));
}

TEST_F(LogTest, DerivedHandlersAddAttributesAndGroups) {
  const std::shared_ptr<Handler> base = NewTextHandler(output_, {.level = level_});
  // The order matters: "app" is added before the group opens and stays outside it, while "status"
  // arrives later and becomes req.status.
  const Logger derived(base->WithAttrs({String("app", "agent")})->WithGroup("req"));
  derived.Log(FixedTime(), Level::kInfo, "sent", {Int("status", 200)});
  EXPECT_THAT(output_->Lines().at(0), HasSubstr("msg=sent app=agent req.status=200"));

  const std::shared_ptr<Handler> json = NewJSONHandler(output_, {.level = level_});
  Logger(json->WithGroup("req")).Log(FixedTime(), Level::kInfo, "sent", {Int("status", 200)});
  Logger(json->WithGroup("req")).Log(FixedTime(), Level::kInfo, "none", {});
  EXPECT_THAT(output_->Lines().at(1), HasSubstr(R"("msg":"sent","req":{"status":200}})"));
  EXPECT_THAT(output_->Lines().at(2), HasSubstr(R"("msg":"none"})"))
      << "an empty group is left out";
}

TEST_F(LogTest, DefaultLoggerIsReplaceableAndLinesFromThreadsStayWhole) {
  // Kept so that the default can be restored for the tests that follow in the same process.
  const std::shared_ptr<const Logger> previous = Default();
  SetDefault(std::make_shared<const Logger>(NewTextHandler(output_, {.level = level_})));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Copies t, because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        Info("line", Int("thread", t), Int("i", i));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Comes after the joins, so every line has reached output_, and before the first ASSERT, so a
  // failure cannot leave the replacement in place.
  SetDefault(previous);
  const std::vector<std::string> lines = output_->Lines();
  ASSERT_EQ(lines.size(), 200U);
  for (const std::string& line : lines) {
    // The pattern must match the entire string, so two lines mixed together would fail. The order
    // between threads is left open.
    EXPECT_THAT(line, MatchesRegex("time=[^ ]+ level=INFO msg=line thread=[0-3] i=[0-9]+\n"));
  }
}

}  // namespace
}  // namespace korva::platform::log
