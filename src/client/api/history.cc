// The history operations: posting a failure record and reading the server's history records.

#include "client/api/client.h"
#include "client/api/retryable.h"

namespace korva::client::api {

namespace handler = server::api::handler;
namespace history = server::core::history;

platform::Error Client::CreateHistory(const platform::Context& context,
                                      const handler::HistoryCreateRequest& request) const {
  return FailureOf(exchangeJSON(context, "POST", "/p/history", request, "failed to create request",
                                kExchangeAnswerLimit));
}

platform::Result<history::Entity> Client::GetHistory(const platform::Context& context,
                                                     std::string_view id) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", RecordPath{"/p/history/", id}, {}, "failed to create request");
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<history::Entity>(*answer);
}

platform::Result<std::vector<history::Entity>> Client::GetHistories(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const server::core::query::Query& query, const server::core::sort::Option& option) const {
  // This calls the client's `getList` directly, with the same failure text that the entry lists
  // use, so both kinds of list fail alike.
  return getList<history::Entity>(context, "/p/histories", skip, limit, query, option,
                                  "failed to retrieve request");
}

}  // namespace korva::client::api
