// The bodies of the CSV operations: CSVPasswordsRequest, which asks for the passwords that the
// server generated for one CSV upload in a `ResponseFormat`, and ScheduleCSVRequest, the
// fields of the multipart form that creates a CSV schedule.
//
// The client sends the format as given; the server's reader accepts only "json" and "csv".
// The schedule request is not JSON: `FormFields` gives its form fields, in the order in which
// they are sent.
//
// Plain values; any thread may read one, one at a time may change it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/core/csvop/operation.h"
#include "server/core/entry/type.h"
#include "server/core/generic/duration.h"

namespace korva::server::api::handler {

// The form of the generated passwords: "json" or "csv".
class ResponseFormat {
 public:
  ResponseFormat() = default;
  // Taken as given, without a check.
  explicit ResponseFormat(std::string text) : text_(std::move(text)) {}

  const std::string& String() const { return text_; }

  // The text as a JSON string. Never fails.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  // A JSON string holding exactly "json" or "csv". Anything but a string fails with "should
  // be a string", another text with "format should be \"json\" or \"csv\": " and the text; a
  // refused value leaves the format as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null reads as the empty text, which is no format.
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const ResponseFormat&, const ResponseFormat&) = default;

 private:
  std::string text_;
};

struct CSVPasswordsRequest {
  std::string CSVID;
  ResponseFormat Format;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("csvID", &CSVPasswordsRequest::CSVID),
                      json::Member("format", &CSVPasswordsRequest::Format)};
  }
};

// One field of a multipart form.
struct FormField {
  std::string_view Name;
  std::string Value;

  friend bool operator==(const FormField&, const FormField&) = default;
};

struct ScheduleCSVRequest {
  std::string ScheduleID;
  std::string ScheduleType;
  core::generic::Duration Interval;
  std::string StartTime;
  std::string Description;
  core::entry::Type Type;
  core::csvop::Operation Operation;

  // The seven fields "scheduleID", "scheduleType", "interval", "startTime", "description",
  // "type" and "operation", in this order, each with its text, the empty ones included.
  std::vector<FormField> FormFields() const;
};

}  // namespace korva::server::api::handler
