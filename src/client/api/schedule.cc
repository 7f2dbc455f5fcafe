// The schedule operations: listing, reading, creating, changing, deleting and refreshing the
// server's schedules, one kind of which runs a CSV file.

#include <utility>

#include "client/api/client.h"
#include "client/api/csv_form.h"

namespace korva::client::api {

namespace handler = server::api::handler;
using platform::Error;

namespace {

// Handed to `exchange` and `getList` as the failure text; the CSV upload goes another way and has
// a text of its own.
constexpr std::string_view kCreateFailure = "failed to create request";

}  // namespace

platform::Result<std::vector<handler::ScheduleResponse>> Client::GetSchedules(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const server::core::query::Query& query, const server::core::sort::Option& option) const {
  return getList<handler::ScheduleResponse>(context, "/p/schedules", skip, limit, query, option,
                                            kCreateFailure);
}

platform::Result<handler::ScheduleResponse> Client::GetSchedule(const platform::Context& context,
                                                                std::string_view id) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", RecordPath{"/p/schedule/", id}, {}, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<handler::ScheduleResponse>(*answer);
}

Error Client::CreateSchedule(const platform::Context& context, std::string body) const {
  // The body is sent as the caller wrote it, without being checked here. `FailureOf` keeps only
  // the error, so whatever the server answers on success is dropped.
  return FailureOf(exchange(context, "POST", "/p/schedule", std::move(body), kCreateFailure));
}

Error Client::UpdateSchedule(const platform::Context& context, std::string_view id,
                             std::string body) const {
  return FailureOf(
      exchange(context, "PUT", RecordPath{"/p/schedule/", id}, std::move(body), kCreateFailure));
}

Error Client::DeleteSchedule(const platform::Context& context, std::string_view id) const {
  return FailureOf(exchange(context, "DELETE", RecordPath{"/p/schedule/", id}, {}, kCreateFailure));
}

Error Client::RefreshSchedules(const platform::Context& context) const {
  // `SchedulePath("refresh")` would give this same path; the POST method sets the call apart from
  // the GET, PUT and DELETE sent for a single schedule.
  return FailureOf(exchange(context, "POST", "/p/schedule/refresh", {}, kCreateFailure));
}

Error Client::CreateScheduleCSV(const platform::Context& context,
                                handler::ScheduleCSVRequest request, std::string file_path) const {
  // `RequestMultipartStream` takes the full address, hence `GetURL`, where `exchange` is given the
  // bare path. `Wrap` is applied on success too, so this relies on it leaving an empty error
  // empty.
  return Error::Wrap("failed to create csv schedule",
                     FailureOf(RequestMultipartStream(
                         context, "POST", GetURL("/p/schedule/csv"),
                         NewScheduleCSVForm(std::move(request), std::move(file_path)))));
}

Error Client::UpdateScheduleCSV(const platform::Context& context, std::string_view id,
                                std::string body) const {
  return FailureOf(exchange(context, "PUT", RecordPath{"/p/schedule/csv/", id}, std::move(body),
                            kCreateFailure));
}

}  // namespace korva::client::api
