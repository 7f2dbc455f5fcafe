// Client: the REST client of the identity-management server.
//
// Every operation builds its HTTP request and sends it through `Request`, which adds the
// `Authorization` value of the client's provider and the JSON content type, sends through the
// retrying transport, and reads the answer: a status below 400 gives the body; a 401, when the
// provider can refresh, refreshes its token and replays the request (at most
// `kMaxRefreshReplays` times within one call); any other status of 400 or more becomes a
// `ClientError`. `RequestMultipartStream` does the same for a multipart form that a callback
// writes while the request is under way.
//
// Nothing that the server does holds or grows a request without end (retryable.h): every
// attempt ends once it receives nothing for 60 s, and an attempt of `Request` also once it has
// taken `kAttemptTimeout` (120 s) as a whole, while an upload through `RequestMultipartStream`,
// which may take long for a large file, keeps the silence limit alone. Answers are taken up to
// `kAnswerLimit` (256 MiB) after decoding, and those of the exchanges on the road of a password
// change (`UpdatePassword`, the logins and token refreshes, `CreateHistory`) up to
// `kExchangeAnswerLimit` (1 MiB); a longer answer fails the attempt, which is retried. No
// redirect is followed out of the configured origin: it fails the request at once, so the body
// and the `Authorization` value go nowhere else.
//
// Failures read, innermost first: "failed to create retryable request: %w", "failed to set
// request headers: %w", "failed to call do: %w" (around the transport's give-up text), "failed
// to read response body: %w", and a `ClientError`; the operations wrap them once more.
//
// A Client is a small value that shares its transport and provider: copies are cheap, it is
// never changed after construction, and any number of threads may use it at once (the
// transport's pool and the provider guard what they share).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/system_setting.h"
#include "client/config/client.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/multipart.h"
#include "platform/http/request.h"
#include "platform/http/retryable_client.h"
#include "platform/json/record.h"
#include "server/api/auth/records.h"
#include "server/api/handler/alias_request.h"
#include "server/api/handler/csv_request.h"
#include "server/api/handler/entry_request.h"
#include "server/api/handler/history_request.h"
#include "server/api/handler/list_request.h"
#include "server/api/handler/member_request.h"
#include "server/api/handler/responses.h"
#include "server/api/value/server_status.h"
#include "server/core/csvop/operation.h"
#include "server/core/entry/ids.h"
#include "server/core/entry/records.h"
#include "server/core/entry/type.h"
#include "server/core/history/entity.h"
#include "server/core/member/entity.h"
#include "server/core/query/query.h"
#include "server/core/sort/option.h"
#include "server/core/task/entity.h"

namespace korva::client::api {

class AuthProvider;

// Writes the parts of one multipart form.
using MultipartFormFunc = std::function<platform::Error(platform::http::MultipartWriter& writer)>;

// Refresh-and-replay cycles (a 401, a successful refresh, a replay) allowed within one request;
// a 401 after the last is an error like any other.
inline constexpr int kMaxRefreshReplays = 2;

// The JSON form of `value`, the body of a request; fails with "failed to marshal request body:
// %w" when the value has none (a time outside the years 0 to 9999, an unknown sort direction,
// a number that JSON cannot carry).
template <typename T>
platform::Result<std::string> NewRequestBody(const T& value) {
  platform::Result<std::string> body = platform::json::Marshal(value);
  if (!body) {
    return platform::Fail(platform::Error::Wrap("failed to marshal request body", body.error()));
  }
  return body;
}

// The result of the exclusion operations, which do not read the answer.
struct NullResponse {};

class Client {
 public:
  Client(std::shared_ptr<const platform::http::RetryableClient> raw, config::Client cfg,
         std::shared_ptr<AuthProvider> auth_provider);

  // The scheme, "://", host and port of the settings, then `path` escaped as a URL path.
  std::string GetURL(std::string_view path) const;
  // The provider's kind.
  std::string GetAuthType() const;

  // Sends a prepared request; the answer body of a status below 400.
  platform::Result<std::string> Request(platform::http::Request request) const;
  // Sends the multipart form that `form` writes, as `method` to `url`.
  platform::Result<std::string> RequestMultipartStream(const platform::Context& context,
                                                       std::string_view method,
                                                       std::string_view url,
                                                       const MultipartFormFunc& form) const;

  // --- Login exchange (without any authorization value of the client's own) ---------------
  platform::Result<server::api::auth::LoginResponse> LoginByAccount(
      const platform::Context& context, std::string_view user_name,
      std::string_view password) const;
  platform::Result<server::api::auth::LoginResponse> LoginByLDAP(const platform::Context& context,
                                                                 std::string_view user_name,
                                                                 std::string_view password) const;
  // The new access token.
  platform::Result<std::string> RefreshByAccount(const platform::Context& context,
                                                 std::string_view user_name,
                                                 std::string_view refresh_token) const;
  platform::Result<std::string> RefreshByLDAP(const platform::Context& context,
                                              std::string_view user_name,
                                              std::string_view refresh_token) const;
  // Ends the session of `token`, sent as its own bearer; the answer is ignored.
  platform::Error LogoutByAccount(const platform::Context& context, std::string_view token) const;
  platform::Error LogoutByLDAP(const platform::Context& context, std::string_view token) const;

  // --- Password update ---------------------------------------------------------------------
  // Delivers the new password of the entry that `ids` names (its name, entry UUID, primary ID
  // and unique ID; the kind and internal id are ignored) as PUT "/p/password", with the time of
  // change (the zero time stands for now, in the local zone); the server's notification
  // identifier comes back. Fails with "failed to make ids parameter: %w" (nothing sent) when no
  // identifier is set or the name does not parse, "failed to create request: %w", "failed to
  // request: %w" and "failed to unmarshal response body: %w".
  platform::Result<server::api::handler::EntryUpdateResponse> UpdatePassword(
      const platform::Context& context, server::core::entry::IDs ids, std::string password,
      platform::Time updated_at) const;

  // --- History, status and server operations ------------------------------------------------
  // Each fails with "failed to create request: %w" (or "failed to retrieve request: %w") when
  // the request cannot be made, "failed to request: %w" around every failure of `Request` (a
  // `ClientError` for statuses of 400 or more), and, when it reads the answer, "failed to
  // unmarshal response body: %w" when the answer (an empty one included) does not decode.
  // Posts one history record as POST "/p/history"; the answer is not read.
  platform::Error CreateHistory(const platform::Context& context,
                                const server::api::handler::HistoryCreateRequest& request) const;
  platform::Result<server::core::history::Entity> GetHistory(const platform::Context& context,
                                                             std::string_view id) const;
  platform::Result<std::vector<server::core::history::Entity>> GetHistories(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<server::api::handler::PongResponse> GetPing(
      const platform::Context& context) const;
  platform::Result<server::api::handler::VersionResponse> GetVersion(
      const platform::Context& context) const;
  // Counts per collection; the sort sent is always key "dummy", ascending.
  platform::Result<std::map<std::string, std::int64_t>> GetServerDBCollectionsCount(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query) const;
  platform::Result<std::map<std::string, std::int64_t>> GetServerDBCollectionCount(
      const platform::Context& context, std::string_view collection,
      std::vector<std::string> fields, std::string index,
      const server::core::query::Query& query) const;
  platform::Result<server::api::value::ServerStatus> GetServerEnvStatus(
      const platform::Context& context) const;
  // The server environment value `name`, matched exactly: "status" gives the server status
  // (`GetServerEnvStatus`); "ldap" fails with "not implemented" and any other name with
  // "unsupported name: <name>", both without sending anything.
  platform::Result<server::api::value::ServerStatus> GetServerEnv(const platform::Context& context,
                                                                  std::string_view name) const;
  platform::Error DeleteServerLoginSessions(const platform::Context& context) const;
  platform::Error RestartAPIServer(const platform::Context& context) const;
  platform::Result<std::vector<server::core::task::Entity>> GetServerTasks(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<server::core::task::Entity> GetServerTask(const platform::Context& context,
                                                             std::string_view id) const;
  // Posts the caller's bytes unchanged as a JSON body.
  platform::Error CreateServerTask(const platform::Context& context, std::string body) const;
  platform::Error CancelServerTask(const platform::Context& context, std::string_view id) const;
  platform::Error DeleteServerTask(const platform::Context& context, std::string_view id) const;

  // --- System settings (system_setting.cc) ---------------------------------------------------
  // Section `name` of the server's system settings, one of "auth", "saml", "smtp", "xoauth2",
  // "serverInfra", "idFederation", "loginLockout", "passwordReset", "passwordRetention",
  // "sourceMicrosoftEntraID", "authOpenLDAP", "sourceOpenLDAP" and "sourceActiveDirectory"
  // (matched exactly), fetched in its stored form as GET "/p/server/setting/<name>/raw" and
  // decoded into a fresh record of the section with the record's own reading, checks included:
  // an enabled directory section connects to its directory servers and binds, on this thread.
  // Any other name fails with "unsupported section: <name>" before anything is sent. Failures:
  // "failed to create the retrieve request: %w", "failed to request: %w" (a `ClientError` for
  // statuses of 400 or more), or the decoding's own error, unwrapped, beside the record.
  SystemSettingResult GetSystemSetting(const platform::Context& context,
                                       std::string_view name) const;

  // --- CSV and schedule operations (csv.cc, schedule.cc) ------------------------------------
  // The two uploads stream a multipart form of text fields and the file part "file", named by
  // the file's last path element and read from the file while it is sent (so a file of any
  // size is never held whole), through `RequestMultipartStream`: the form is written afresh
  // for every attempt, and a file that cannot be opened or read fails the attempt, so that the
  // server never takes a partial form for a whole one. Failures: "failed to upload CSV: %w" or
  // "failed to create csv schedule: %w" around any failure of the exchange (a `ClientError`
  // for statuses of 400 or more); "failed to create request: %w" when a request of the other
  // operations cannot be made; "failed to request: %w" around every failure of their
  // `Request` ("failed to download the generated passwords: %w" for the download); "failed to
  // unmarshal response body: %w" when an answer that is read (an empty one included) does not
  // decode. The operations without a result do not read the answer.
  // Uploads the CSV file at `file_path` as POST "/p/ldap/management/csv/upload", with the
  // fields "type" and "operation" as given (also when empty); the server's upload identifier
  // comes back.
  platform::Result<server::api::handler::LDAPEntryCSVResponse> UploadCSV(
      const platform::Context& context, server::core::entry::Type kind,
      server::core::csvop::Operation operation, std::string file_path) const;
  // The passwords that the server generated for upload `csv_id`, in `format` (sent as given),
  // as the bytes of the answer, undecoded; an empty answer is an empty text.
  platform::Result<std::string> DownloadCSVPasswords(
      const platform::Context& context, std::string csv_id,
      server::api::handler::ResponseFormat format) const;
  platform::Result<std::vector<server::api::handler::ScheduleResponse>> GetSchedules(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<server::api::handler::ScheduleResponse> GetSchedule(
      const platform::Context& context, std::string_view id) const;
  // The bodies of these are the caller's bytes, sent unchanged.
  platform::Error CreateSchedule(const platform::Context& context, std::string body) const;
  platform::Error UpdateSchedule(const platform::Context& context, std::string_view id,
                                 std::string body) const;
  platform::Error DeleteSchedule(const platform::Context& context, std::string_view id) const;
  platform::Error RefreshSchedules(const platform::Context& context) const;
  // Creates a schedule of the CSV file at `file_path` as POST "/p/schedule/csv": the fields of
  // `request` that are not empty, in their order, then the file.
  platform::Error CreateScheduleCSV(const platform::Context& context,
                                    server::api::handler::ScheduleCSVRequest request,
                                    std::string file_path) const;
  platform::Error UpdateScheduleCSV(const platform::Context& context, std::string_view id,
                                    std::string body) const;

  // --- Entry operations (entry.cc) ------------------------------------------------------------
  // Users, groups and organisational units by their identifiers (only the DN, entry UUID,
  // primary ID and unique ID count; the path alone chooses the kind), lists, identifier
  // look-ups by alias, and group memberships. Failures: "failed to make ids request: %w" (get
  // one, delete) or "failed to make ids parameter: %w" (exclusions) when the identifiers name
  // nothing or the DN does not parse, with nothing sent; "failed to create request: %w" (lists:
  // "failed to retrieve request: %w") when the request cannot be made; "failed to request: %w"
  // around every failure of `Request` (a `ClientError` for statuses of 400 or more, 404 for an
  // entry the server does not hold); "failed to unmarshal response body: %w" when an answer
  // that is read (an empty one included) does not decode.
  platform::Result<server::core::entry::User> GetUser(const platform::Context& context,
                                                      server::core::entry::IDs ids) const;
  platform::Result<server::core::entry::Group> GetGroup(const platform::Context& context,
                                                        server::core::entry::IDs ids) const;
  platform::Result<server::core::entry::OrganizationalUnit> GetOU(
      const platform::Context& context, server::core::entry::IDs ids) const;
  platform::Result<std::vector<server::core::entry::User>> GetUsers(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<std::vector<server::core::entry::Group>> GetGroups(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<std::vector<server::core::entry::OrganizationalUnit>> GetOUs(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<std::vector<server::core::member::Entity>> GetMembers(
      const platform::Context& context, std::int64_t skip, std::int64_t limit,
      const server::core::query::Query& query, const server::core::sort::Option& option) const;
  platform::Result<server::api::handler::EntryUpdateResponse> CreateUser(
      const platform::Context& context, const server::api::handler::EntryRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> CreateGroup(
      const platform::Context& context, const server::api::handler::EntryRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> CreateOU(
      const platform::Context& context, const server::api::handler::EntryRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> UpdateUser(
      const platform::Context& context, const server::api::handler::EntryRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> UpdateGroup(
      const platform::Context& context, const server::api::handler::EntryRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> UpdateOU(
      const platform::Context& context, const server::api::handler::EntryRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> DeleteUser(
      const platform::Context& context, server::core::entry::IDs ids) const;
  platform::Result<server::api::handler::EntryUpdateResponse> DeleteGroup(
      const platform::Context& context, server::core::entry::IDs ids) const;
  platform::Result<server::api::handler::EntryUpdateResponse> DeleteOU(
      const platform::Context& context, server::core::entry::IDs ids) const;
  // The create requests send "exclusion": null, whatever the entry's state; the updates send
  // `exclusion` (null when absent). Neither reads the answer.
  platform::Result<NullResponse> CreateUserExclusion(const platform::Context& context,
                                                     const server::core::entry::IDs& ids) const;
  platform::Result<NullResponse> CreateGroupExclusion(const platform::Context& context,
                                                      const server::core::entry::IDs& ids) const;
  platform::Result<NullResponse> CreateOUExclusion(const platform::Context& context,
                                                   const server::core::entry::IDs& ids) const;
  platform::Result<NullResponse> UpdateUserExclusion(const platform::Context& context,
                                                     const server::core::entry::IDs& ids,
                                                     std::optional<bool> exclusion) const;
  platform::Result<NullResponse> UpdateGroupExclusion(const platform::Context& context,
                                                      const server::core::entry::IDs& ids,
                                                      std::optional<bool> exclusion) const;
  platform::Result<NullResponse> UpdateOUExclusion(const platform::Context& context,
                                                   const server::core::entry::IDs& ids,
                                                   std::optional<bool> exclusion) const;
  // An empty answer is an empty list.
  platform::Result<server::api::handler::AliasResponse> GetUserIDs(const platform::Context& context,
                                                                   std::string_view attribute,
                                                                   std::string_view value) const;
  platform::Result<server::api::handler::AliasResponse> GetGroupIDs(
      const platform::Context& context, std::string_view attribute, std::string_view value) const;
  platform::Result<server::api::handler::EntryUpdateResponse> CreateMember(
      const platform::Context& context, const server::api::handler::MemberRequest& request) const;
  platform::Result<server::api::handler::EntryUpdateResponse> DeleteMember(
      const platform::Context& context, const server::api::handler::MemberRequest& request) const;

 private:
  // The shared steps of the entry operations (entry.cc).
  friend class EntryOperations;

  enum class Authorization { kFromProvider, kAsGiven };
  using Replay = std::function<platform::Result<std::string>()>;

  platform::Result<std::string> Send(platform::http::Request request, Authorization authorization,
                                     int replays_left) const;
  platform::Result<std::string> SendMultipart(const platform::Context& context,
                                              std::string_view method, std::string_view url,
                                              const MultipartFormFunc& form,
                                              int replays_left) const;
  platform::Error setHeaders(platform::http::Request& request, std::string_view content_type,
                             Authorization authorization) const;
  platform::Result<std::string> handleResponse(const platform::Context& context,
                                               platform::http::Response answer,
                                               const Replay& replay) const;

  // A request of `method` to `path` (escaped, under the base URL) with `body`; fails when the
  // address cannot be sent. The base URL was read once, when the client was made.
  platform::Result<platform::http::Request> NewPathRequest(const platform::Context& context,
                                                           std::string method,
                                                           std::string_view path,
                                                           std::string body = {}) const;

  // A request of `method` to `path` with the JSON form of `body`; fails with the error of the
  // body or of the address.
  template <typename Body>
  platform::Result<platform::http::Request> NewJSONRequest(const platform::Context& context,
                                                           std::string method,
                                                           std::string_view path,
                                                           const Body& body) const;

  // The path of an operation on one record that the caller names by an identifier: `prefix`,
  // the identifier and `suffix`, as in {"/p/server/task/", id, "/cancel"}. The identifier must
  // be one whole path segment: one that is empty, holds "/", or is "." or ".." would steer the
  // request to another endpoint, and is refused before anything is sent.
  struct RecordPath {
    std::string_view prefix;
    std::string_view id;
    std::string_view suffix = {};

    // The path, or why the identifier is refused.
    platform::Result<std::string> Text() const;
  };

  // Sends `body` as `method` to `path`; the answer body of a status below 400, taken up to
  // `answer_limit` bytes (none: the transport's bound). A request that cannot be made, a
  // refused identifier included, fails with `making_failure` around the reason.
  platform::Result<std::string> exchange(
      const platform::Context& context, std::string method, std::string_view path, std::string body,
      std::string_view making_failure,
      std::optional<std::size_t> answer_limit = std::nullopt) const;
  platform::Result<std::string> exchange(
      const platform::Context& context, std::string method, const RecordPath& path,
      std::string body, std::string_view making_failure,
      std::optional<std::size_t> answer_limit = std::nullopt) const;
  // The same with the JSON form of `body`; `Path` is either kind of path above.
  template <typename Body, typename Path>
  platform::Result<std::string> exchangeJSON(
      const platform::Context& context, std::string method, const Path& path, const Body& body,
      std::string_view making_failure,
      std::optional<std::size_t> answer_limit = std::nullopt) const;

  // A page of the list at `path`: the list request as the body of a GET, the answer read as a
  // JSON array of `Record`. A request that cannot be made fails with `making_failure`.
  template <typename Record>
  platform::Result<std::vector<Record>> getList(const platform::Context& context,
                                                std::string_view path, std::int64_t skip,
                                                std::int64_t limit,
                                                const server::core::query::Query& query,
                                                const server::core::sort::Option& option,
                                                std::string_view making_failure) const;

  template <typename Reply, typename Body>
  platform::Result<Reply> login(const platform::Context& context, std::string_view path,
                                const Body& body) const;
  platform::Error logout(const platform::Context& context, std::string_view path,
                         std::string_view token) const;

  std::shared_ptr<const platform::http::RetryableClient> raw_;
  config::Client cfg_;
  std::shared_ptr<AuthProvider> authProvider_;
  // The scheme, host and port of `cfg_`, as every URL begins.
  std::string base_url_;
  // The host of `base_url_` when it can be sent; none sends every request's URL to be read.
  std::optional<std::string> base_host_;
};

// A client for `cfg` that authorizes its requests through `auth_provider`.
Client NewClient(std::shared_ptr<AuthProvider> auth_provider, const config::Client& cfg);

// A client over a transport built beforehand; logs Info "use authProvider" with "type".
Client NewClientWithRetryable(std::shared_ptr<const platform::http::RetryableClient> raw,
                              std::shared_ptr<AuthProvider> auth_provider,
                              const config::Client& cfg);

template <typename Body>
platform::Result<platform::http::Request> Client::NewJSONRequest(const platform::Context& context,
                                                                 std::string method,
                                                                 std::string_view path,
                                                                 const Body& body) const {
  platform::Result<std::string> bytes = NewRequestBody(body);
  if (!bytes) {
    return platform::Fail(bytes.error());
  }
  return NewPathRequest(context, std::move(method), path, std::move(*bytes));
}

template <typename Body, typename Path>
platform::Result<std::string> Client::exchangeJSON(const platform::Context& context,
                                                   std::string method, const Path& path,
                                                   const Body& body,
                                                   std::string_view making_failure,
                                                   std::optional<std::size_t> answer_limit) const {
  platform::Result<std::string> bytes = NewRequestBody(body);
  if (!bytes) {
    return platform::Fail(platform::Error::Wrap(making_failure, bytes.error()));
  }
  return exchange(context, std::move(method), path, std::move(*bytes), making_failure,
                  answer_limit);
}

// The answer `body` read as a `Reply`; "failed to unmarshal response body: %w" when it does
// not decode.
template <typename Reply>
platform::Result<Reply> DecodeAnswer(std::string_view body) {
  Reply reply{};
  if (platform::Error error = platform::json::Unmarshal(body, reply)) {
    return platform::Fail(platform::Error::Wrap("failed to unmarshal response body", error));
  }
  return reply;
}

template <typename Record>
platform::Result<std::vector<Record>> Client::getList(const platform::Context& context,
                                                      std::string_view path, std::int64_t skip,
                                                      std::int64_t limit,
                                                      const server::core::query::Query& query,
                                                      const server::core::sort::Option& option,
                                                      std::string_view making_failure) const {
  const server::api::handler::ListRequest body{.Skip = server::api::handler::SkipParameter(skip),
                                               .Limit = server::api::handler::LimitParameter(limit),
                                               .Sort = option,
                                               .Query = query};
  platform::Result<std::string> answer = exchangeJSON(context, "GET", path, body, making_failure);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<std::vector<Record>>(*answer);
}

// The failure of an exchange whose answer is not read; empty on success.
inline platform::Error FailureOf(const platform::Result<std::string>& answer) {
  return answer ? platform::Error() : answer.error();
}

}  // namespace korva::client::api
