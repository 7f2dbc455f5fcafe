/*
 * Installs a recording event sink on top of the captured default logger.
 */
#include "support/log_capture.h"

#include "log/event_log.h"

namespace korva::support {

LogCapture::LogCapture() { log::SetEventSink(events_); }

LogCapture::~LogCapture() { log::SetEventSink(nullptr); }

}  // namespace korva::support
