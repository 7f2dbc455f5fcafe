/*
 * Checks that log::Error() and log::Warn() send an event to the event sink and a line to the
 * default logger, and that log::ErrorExit() logs its error and ends the process with status 1.
 * Both destinations are process-wide, so the fixture swaps in recorders held in memory before a
 * test and takes them out afterwards. Tests using it must therefore not run at the same time
 * within one process.
 */
#include "log/event_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/log/handlers.h"
#include "tests/support/memory_output.h"
#include "tests/support/recording_event_sink.h"

namespace korva::log {
namespace {

using platform::EventType;
using support::RecordedEvent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::log::Default();
    platform::log::SetDefault(
        std::make_shared<const platform::log::Logger>(platform::log::NewTextHandler(lines_, {})));
    SetEventSink(events_);
  }
  void TearDown() override {
    platform::log::SetDefault(previous_);
    SetEventSink(nullptr);
  }

  // Shares ownership of the logger that was replaced, so it stays alive until TearDown() puts it
  // back.
  std::shared_ptr<const platform::log::Logger> previous_;
  std::shared_ptr<support::MemoryOutput> lines_ = std::make_shared<support::MemoryOutput>();
  std::shared_ptr<support::RecordingEventSink> events_ =
      std::make_shared<support::RecordingEventSink>();
};

TEST_F(EventLogTest, ErrorWritesTheEventThenTheLine) {
  log::Error(
      "failed to update password", platform::log::String("username", "jdoe"),
      platform::log::String("dn", "CN=John Doe,DC=example"),
      platform::log::Err(platform::Error::New("failed to request: got 404 error: not found")));
  // The event text is the message followed by the attributes as key=value, with no quotes even
  // around values containing spaces. The logger's line, checked below, does quote the message.
  EXPECT_THAT(events_->Events(),
              ElementsAre(RecordedEvent{EventType::kError, 2, 0xC000006E,
                                        "failed to update password username=jdoe dn=CN=John "
                                        "Doe,DC=example err=failed to request: got 404 error: "
                                        "not found"}));
  ASSERT_EQ(lines_->Lines().size(), 1U);
  EXPECT_THAT(lines_->Lines()[0],
              HasSubstr("level=ERROR msg=\"failed to update password\" username=jdoe"));
}

TEST_F(EventLogTest, WarnWritesAWarningEvent) {
  log::Warn("removed the expired recovery file", platform::log::String("path", "/var/r/a.data"));
  EXPECT_THAT(events_->Events(),
              ElementsAre(RecordedEvent{EventType::kWarning, 2, 0x8000006F,
                                        "removed the expired recovery file path=/var/r/a.data"}));
  EXPECT_THAT(lines_->Lines().at(0), HasSubstr("level=WARN"));
}

TEST_F(EventLogTest, ATextWithNulWritesNoEventButStillTheLine) {
  // The explicit length of 8 (3 + 1 + 4) carries the NUL into the view; built from the bare
  // literal, it would end after "bad".
  log::Error(std::string_view("bad\0name", 8));
  EXPECT_TRUE(events_->Events().empty());
  // The failed conversion is logged first as a line of its own, then the requested line follows,
  // so the message is not lost along with its event.
  ASSERT_EQ(lines_->Lines().size(), 2U);
  EXPECT_THAT(lines_->Lines()[0], HasSubstr("msg=\"failed to convert the event text to UTF-16\""));
  EXPECT_THAT(lines_->Lines()[1], HasSubstr("level=ERROR"));
}

TEST_F(EventLogTest, ErrorExitWritesOneEventAndLineAndEndsWithStatusOne) {
  // EXPECT_EXIT runs the block in a child process and matches what the child wrote to stderr. The
  // logger has to be switched to stderr inside the block, because lines recorded in the child's
  // memory never reach this process.
  EXPECT_EXIT(
      {
        platform::log::SetDefault(std::make_shared<const platform::log::Logger>(
            platform::log::NewTextHandler(platform::log::Output::Stderr(), {})));
        log::ErrorExit(platform::Error::New("failed to set config: KORVA_RECOVERY_KEY: required"));
      },
      ::testing::ExitedWithCode(1),
      "level=ERROR msg=\"failed to set config: KORVA_RECOVERY_KEY: required\"");
}

}  // namespace
}  // namespace korva::log
