// RequestContext: what the server's per-request object gives the request handlers: the values
// stored for the request under text keys, the client's real address, the HTTP request's path
// and its own context. HTTPError: the error kind that the server answers with a status code and
// a body whose "message" holds the error's text.
//
// The values that binding a request to its entries reads, and the types they are stored as:
//
//   "userName"            std::string: the calling user's name
//   "user"                std::shared_ptr<core::entry::UserStore>
//   "group"               std::shared_ptr<core::entry::GroupStore>
//   "organizationalUnit"  std::shared_ptr<core::entry::OUStore>
//   "history"             std::shared_ptr<core::history::Store>
//   "entryMap"            std::shared_ptr<EntryMap>: the request's bound entries
//
// A request context serves the one thread that handles its request.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/error.h"
#include "server/core/entry/entitier.h"

namespace korva::server::api::handler {

inline constexpr std::string_view kUserNameKey = "userName";
inline constexpr std::string_view kUserStoreKey = "user";
inline constexpr std::string_view kGroupStoreKey = "group";
inline constexpr std::string_view kOUStoreKey = "organizationalUnit";
inline constexpr std::string_view kHistoryStoreKey = "history";
inline constexpr std::string_view kEntryMapKey = "entryMap";

// The entries bound to one request, by the server's identifier of each record.
using EntryMap = std::map<std::string, std::shared_ptr<const core::entry::Entitier>>;

struct HTTPError {
  int Code = 0;
};

// An error of kind HTTPError with the status `code` and the text `message`.
platform::Error NewHTTPError(int code, std::string message);

class RequestContext {
 public:
  virtual ~RequestContext() = default;

  // The value stored under `key`, or nullptr when there is none.
  virtual const std::any* Get(std::string_view key) const = 0;
  // The client's address, as the server's proxies report it.
  virtual std::string RealIP() const = 0;
  // The path of the HTTP request's URL.
  virtual std::string Path() const = 0;
  // The HTTP request's own context; none when it has none.
  virtual std::optional<platform::Context> HTTPRequestContext() const = 0;

 protected:
  RequestContext() = default;
  RequestContext(const RequestContext&) = default;
  RequestContext& operator=(const RequestContext&) = default;
};

}  // namespace korva::server::api::handler
