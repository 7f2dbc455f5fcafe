// The server's status and administrative operations: environment status, login sessions,
// restart and server tasks.
#include <fmt/format.h>

#include "client/api/client.h"
#include "server/api/handler/list_request.h"

namespace korva::client::api {

namespace handler = server::api::handler;
namespace query = server::core::query;
namespace task = server::core::task;
namespace value = server::api::value;
using platform::Error;

namespace {

// Shared by the operations below except `GetPing` and `GetVersion`, which pass "failed to retrieve
// request"; callers that match on the text have to expect both.
constexpr std::string_view kCreateFailure = "failed to create request";

}  // namespace

using Counts = std::map<std::string, std::int64_t>;

// The pattern of the single-record reads here: exchange, hand a failure up unchanged, and
// otherwise decode the JSON text into the return type. A decoding failure comes back through the
// same `Result`, so the caller can't tell the two apart by type.
platform::Result<handler::PongResponse> Client::GetPing(const platform::Context& context) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", "/p/ping", {}, "failed to retrieve request");
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<handler::PongResponse>(*answer);
}

platform::Result<handler::VersionResponse> Client::GetVersion(
    const platform::Context& context) const {
  // The one path in these operations that lies outside "/p".
  platform::Result<std::string> answer =
      exchange(context, "GET", "/status/version", {}, "failed to retrieve request");
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<handler::VersionResponse>(*answer);
}

platform::Result<Counts> Client::GetServerDBCollectionsCount(const platform::Context& context,
                                                             std::int64_t skip, std::int64_t limit,
                                                             const query::Query& query) const {
  // The criteria travel as a JSON body although the method is GET, so whatever stands between
  // client and server has to let such a body through. The caller can't choose an order, so the
  // sort key is fixed; the returned `std::map` is iterated in key order in any case.
  const handler::ListRequest body{
      .Skip = handler::SkipParameter(skip),
      .Limit = handler::LimitParameter(limit),
      .Sort =
          server::core::sort::Option{.Key = "dummy", .Direction = server::core::sort::kAscending},
      .Query = query};
  platform::Result<std::string> answer =
      exchangeJSON(context, "GET", "/p/server/db/collections/count", body, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<Counts>(*answer);
}

platform::Result<Counts> Client::GetServerDBCollectionCount(const platform::Context& context,
                                                            std::string_view collection,
                                                            std::vector<std::string> fields,
                                                            std::string index,
                                                            const query::Query& query) const {
  const handler::CollectionCountRequest body{
      .Fields = std::move(fields), .Index = std::move(index), .Query = query};
  platform::Result<std::string> answer =
      exchangeJSON(context, "GET", RecordPath{"/p/server/db/collection/", collection, "/count"},
                   body, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<Counts>(*answer);
}

// Also reached through `GetServerEnv` with the name "status", so a change here shows in both.
platform::Result<value::ServerStatus> Client::GetServerEnvStatus(
    const platform::Context& context) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", "/p/server/env/status", {}, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<value::ServerStatus>(*answer);
}

platform::Result<value::ServerStatus> Client::GetServerEnv(const platform::Context& context,
                                                           std::string_view name) const {
  // The comparison is exact and "status" is the one name that leads to a request. Another name
  // ends in an error before anything is sent: "Status" gives "unsupported name: Status".
  if (name == "status") {
    return GetServerEnvStatus(context);
  }
  if (name == "ldap") {
    return platform::Fail(Error::New("not implemented"));
  }
  return platform::Fail(Error::New(fmt::format("unsupported name: {}", name)));
}

Error Client::DeleteServerLoginSessions(const platform::Context& context) const {
  // The request names no user and no session, so a caller can't narrow it from here.
  return FailureOf(exchange(context, "DELETE", "/p/server/login/sessions", {}, kCreateFailure));
}

Error Client::RestartAPIServer(const platform::Context& context) const {
  // An empty error means that the exchange succeeded. Nothing here waits for the server to come
  // back, so a caller that goes on to use it must allow for that, for instance by trying
  // `GetPing`.
  return FailureOf(exchange(context, "POST", "/p/server/system/restart", {}, kCreateFailure));
}

platform::Result<std::vector<task::Entity>> Client::GetServerTasks(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const query::Query& query, const server::core::sort::Option& option) const {
  // Paging, query and order are passed on as given; `getList` decodes the elements as
  // `task::Entity`. The list lives under the plural "tasks", a single task under "task/<id>".
  return getList<task::Entity>(context, "/p/server/tasks", skip, limit, query, option,
                               kCreateFailure);
}

platform::Result<task::Entity> Client::GetServerTask(const platform::Context& context,
                                                     std::string_view id) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", RecordPath{"/p/server/task/", id}, {}, kCreateFailure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<task::Entity>(*answer);
}

Error Client::CreateServerTask(const platform::Context& context, std::string body) const {
  // The caller supplies the finished body. The answer is dropped, so an id given to the new task
  // would have to be looked up through `GetServerTasks`.
  return FailureOf(exchange(context, "POST", "/p/server/task", std::move(body), kCreateFailure));
}

Error Client::CancelServerTask(const platform::Context& context, std::string_view id) const {
  return FailureOf(
      exchange(context, "POST", RecordPath{"/p/server/task/", id, "/cancel"}, {}, kCreateFailure));
}

Error Client::DeleteServerTask(const platform::Context& context, std::string_view id) const {
  return FailureOf(
      exchange(context, "DELETE", RecordPath{"/p/server/task/", id}, {}, kCreateFailure));
}

}  // namespace korva::client::api
