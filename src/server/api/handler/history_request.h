// HistoryCreateRequest: the body that posts one history record, such as the failure record
// that the client's log handler makes of every error line: its kind, result and failure kind
// (server/core/history/entity.h), the message, and the particulars as a JSON object (null when
// there are none).
//
// A plain value; any thread may read one, one at a time may change it.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/api/handler/requester.h"
#include "server/core/history/entity.h"

namespace korva::server::api::handler {

struct HistoryCreateRequest {
  core::history::Type Type;
  core::history::ResultType Result;
  core::history::FailedType FailedType;
  std::string Message;
  // Writing fails for a value that has no JSON form (NaN, infinities).
  std::optional<core::history::Detail> Detail;
  // Never travels.
  Requester requester;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("type", &HistoryCreateRequest::Type),
                      json::Member("result", &HistoryCreateRequest::Result),
                      json::Member("failedType", &HistoryCreateRequest::FailedType),
                      json::Member("message", &HistoryCreateRequest::Message),
                      json::Member("detail", &HistoryCreateRequest::Detail)};
  }
};

}  // namespace korva::server::api::handler
