/*
 * Checks a duration setting that is kept as the text it was given and turned into a time span on
 * request. Reading JSON tests the text and refuses bad input without touching the held value; a
 * Duration built directly is not tested, so ToValue has to cope with bad text by logging an error
 * and returning zero. The fixture swaps the process-wide default logger for one in memory so that
 * those log lines can be read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "server/core/generic/duration.h"
#include "tests/support/memory_output.h"

namespace korva::server::core::generic {
namespace {

namespace json = platform::json;
namespace log = platform::log;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Interval is written even when empty, while Timeout is left out, which is why no expected text
// below has a "timeout" key.
struct Setting {
  Duration Interval;
  Duration Timeout;
  static constexpr auto JsonFields() {
    return std::tuple{json::Member("interval", &Setting::Interval),
                      json::Member("timeout", &Setting::Timeout, json::kOmitEmpty)};
  }
};

// Routes the default logger to memory for the life of the fixture.
class DurationLogTest : public ::testing::Test {
 protected:
  // The old logger has to be picked up before SetDefault replaces it, or the destructor would have
  // nothing to put back.
  DurationLogTest() : previous_(log::Default()) {
    log::SetDefault(std::make_shared<const log::Logger>(log::NewTextHandler(output_, {})));
  }
  // The default logger is shared by the whole process, so leaving the memory logger in place would
  // affect tests that run later.
  ~DurationLogTest() override { log::SetDefault(previous_); }

  std::shared_ptr<support::MemoryOutput> output_ = std::make_shared<support::MemoryOutput>();

 private:
  std::shared_ptr<const log::Logger> previous_;
};

// The text is kept, not normalised: "60s" does not come back as "1m". The two spellings of
// microseconds differ in their first character, the micro sign and the Greek mu. The last text is
// the largest signed 64-bit count of nanoseconds.
TEST(GenericDurationTest, ValidTextsReadAndKeepTheirText) {
  for (const char* text : {"1h30m", "0", "-5s", "60s", "+1.5h", "300ms", "2us", "2µs", "2μs",
                           "1h2m3s4ms5us6ns", ".5s", "9223372036854775807ns"}) {
    Setting setting;
    ASSERT_FALSE(json::Unmarshal(fmt::format(R"({{"interval":"{}"}})", text), setting)) << text;
    EXPECT_EQ(setting.Interval.String(), text);
    EXPECT_EQ(json::Marshal(setting).value(), fmt::format(R"({{"interval":"{}"}})", text));
  }
  Setting absent{.Interval = Duration("1m")};
  ASSERT_FALSE(json::Unmarshal("{}", absent));
  EXPECT_EQ(absent.Interval.String(), "1m");
  EXPECT_EQ(json::Marshal(Setting{}).value(), R"({"interval":""})");
}

TEST(GenericDurationTest, RefusalsLeaveTheValueAsItWas) {
  // A number needs a unit, so "90" fails although "0" is accepted above. Two cases overflow signed
  // 64-bit nanoseconds: one is a single nanosecond too large, and 3000000h is 1.08e19 ns against a
  // limit of about 9.22e18.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("")", "not a valid duration string"},
      {"null", "not a valid duration string"},
      {R"("90")", "not a valid duration string"},
      {R"("1h 30m")", "not a valid duration string"},
      {R"("1d")", "not a valid duration string"},
      {R"("-")", "not a valid duration string"},
      {R"("9223372036854775808ns")", "not a valid duration string"},
      {R"("3000000h")", "not a valid duration string"},
      {"90", "should be a string"},
      {"true", "should be a string"},
      {R"(["1s"])", "should be a string"},
  };
  for (const auto& [input, message] : cases) {
    Setting setting{.Interval = Duration("10m")};
    EXPECT_EQ(json::Unmarshal(R"({"interval":)" + input + "}", setting).Text(), message) << input;
    EXPECT_EQ(setting.Interval.String(), "10m") << input;
  }
}

TEST_F(DurationLogTest, ToValueReadsTheTextAndLogsWhatDoesNotParse) {
  EXPECT_EQ(Duration("1h30m").ToValue(), platform::kHour + platform::kMinute * 30);
  EXPECT_EQ(Duration("-1.5s").ToValue(), -platform::kMillisecond * 1500);
  // Empty text gives zero without a log line, although reading "" from JSON is refused.
  EXPECT_EQ(Duration("").ToValue(), platform::Duration());
  EXPECT_THAT(output_->Lines(), IsEmpty());

  EXPECT_EQ(Duration("soon").ToValue(), platform::Duration());
  // Stops the test when there is no line, since the next check indexes the first one.
  ASSERT_THAT(output_->Lines(),
              ElementsAre(HasSubstr("level=ERROR msg=\"failed to parse as duration\" err=")));
  EXPECT_THAT(output_->Lines()[0], HasSubstr("soon"));
}

TEST(GenericDurationTest, LogsItsText) {
  EXPECT_EQ(Duration("72h").LogValue().Text(), "72h");
  EXPECT_EQ(log::Any("interval", Duration("1s")).value.AsString(), "1s");
}

}  // namespace
}  // namespace korva::server::core::generic
