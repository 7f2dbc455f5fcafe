/*
 * Checks the response format where it is read from JSON, but writes it as held, and flattens a CSV
 * schedule into text form fields.
 */
#include "server/api/handler/csv_request.h"

#include <fmt/format.h>

#include "server/core/generic/json_text.h"

namespace korva::server::api::handler {

namespace json = platform::json;

platform::Error ResponseFormat::WriteJSON(json::Writer& out) const {
  out.String(text_);
  return {};
}

platform::Error ResponseFormat::ReadJSON(const json::Document& document) {
  platform::Result<std::string> text = core::generic::ReadText(document);
  if (!text) {
    return text.error();
  }
  // The match is exact, so "CSV" and the empty text are refused here, although the constructor
  // takes both.
  if (*text != "json" && *text != "csv") {
    return platform::Error::New(fmt::format(R"(format should be "json" or "csv": {})", *text));
  }
  text_ = *std::move(text);
  return {};
}

std::vector<FormField> ScheduleCSVRequest::FormFields() const {
  // Name is a view and does not own its text; string literals keep it valid after the return.
  return {{.Name = "scheduleID", .Value = ScheduleID},
          {.Name = "scheduleType", .Value = ScheduleType},
          {.Name = "interval", .Value = Interval.String()},
          {.Name = "startTime", .Value = StartTime},
          {.Name = "description", .Value = Description},
          {.Name = "type", .Value = Type.String()},
          {.Name = "operation", .Value = Operation.String()}};
}

}  // namespace korva::server::api::handler
