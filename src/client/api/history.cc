// The history operations: posting a failure record and reading the server's history records.
#include <fmt/format.h>

#include "client/api/client.h"
#include "server/api/handler/list_request.h"

namespace korva::client::api {

namespace handler = server::api::handler;
namespace history = server::core::history;

platform::Error Client::CreateHistory(const platform::Context& context,
                                      const handler::HistoryCreateRequest& request) const {
  const platform::Result<std::string> answer =
      exchangeJSON(context, "POST", "/p/history", request, "failed to create request");
  return answer ? platform::Error() : answer.error();
}

platform::Result<history::Entity> Client::GetHistory(const platform::Context& context,
                                                     std::string_view id) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", fmt::format("/p/history/{}", id), {}, "failed to create request");
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<history::Entity>(*answer);
}

platform::Result<std::vector<history::Entity>> Client::GetHistories(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const server::core::query::Query& query, const server::core::sort::Option& option) const {
  const handler::ListRequest body{.Skip = handler::SkipParameter(skip),
                                  .Limit = handler::LimitParameter(limit),
                                  .Sort = option,
                                  .Query = query};
  platform::Result<std::string> answer =
      exchangeJSON(context, "GET", "/p/histories", body, "failed to retrieve request");
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<std::vector<history::Entity>>(*answer);
}

}  // namespace korva::client::api
