// Binding a request to the stored records of the entries it names: `BindEntry` of the
// identifying part and of the requests built on it, and the identifier maps they give.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "server/api/handler/entry_request.h"
#include "server/api/handler/ids_parameter.h"
#include "server/api/handler/member_request.h"
#include "server/api/handler/password_request.h"
#include "server/api/handler/request_context.h"
#include "server/api/ldap/server_pool.h"
#include "server/core/entry/store.h"
#include "server/core/history/entity.h"
#include "server/core/history/store.h"

namespace korva::server::api::handler {
namespace {

using core::entry::IDs;
using core::entry::Type;

constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kInternalServerError = 500;

// The value of type T stored under `key`, or null when there is none of that type.
template <typename T>
const T* ValueOf(const RequestContext& context, std::string_view key) {
  const std::any* value = context.Get(key);
  return value == nullptr ? nullptr : std::any_cast<T>(value);
}

// The shared object of type T stored under `key`, or null.
template <typename T>
std::shared_ptr<T> ObjectOf(const RequestContext& context, std::string_view key) {
  const auto* object = ValueOf<std::shared_ptr<T>>(context, key);
  return object == nullptr ? nullptr : *object;
}

platform::Error Missing(std::string_view what) {
  return NewHTTPError(kInternalServerError,
                      fmt::format("no {} is set in the request context", what));
}

platform::Context RequestContextOf(const RequestContext& context) {
  return context.HTTPRequestContext().value_or(platform::Context::Background());
}

// The record that `ids` names, tried identifier by identifier; the first decisive answer ends
// the look-up.
template <typename Store>
auto getEntryByIds(const platform::Context& context, Store& store, const IDs& ids)
    -> decltype(store.FindByID(context, ids.ID)) {
  using Record = typename decltype(store.FindByID(context, ids.ID))::value_type;
  const auto not_found = [](const platform::Error& error) {
    return error.Is(core::entry::NotFoundError());
  };
  // 1. The server's own identifier decides alone.
  if (!ids.ID.empty()) {
    return store.FindByID(context, ids.ID);
  }
  // 2. The entry UUID.
  if (!ids.EntryUUID.empty()) {
    platform::Result<Record> found = store.FindByEntryUUID(context, ids.EntryUUID);
    if (found || !not_found(found.error())) {
      return found;
    }
  }
  // 3. The primary ID, in the stores that hold one.
  if constexpr (requires { store.FindByPrimaryID(context, ids.PrimaryID); }) {
    if (!ids.PrimaryID.empty()) {
      platform::Result<Record> found = store.FindByPrimaryID(context, ids.PrimaryID);
      if (found || !not_found(found.error())) {
        return found;
      }
    }
  }
  // 4. The distinguished name decides alone.
  if (!ids.DN.empty()) {
    return store.FindByDN(context, ids.DN);
  }
  // 5. The unique ID, by the kind's unique attribute.
  if (const std::string attribute = ldap::GetUniqueAttribute(ids.Type);
      !ids.UniqueID.empty() && !attribute.empty()) {
    platform::Result<std::vector<Record>> found =
        store.FindByAttr(context, attribute, ids.UniqueID);
    if (found && !found->empty()) {
      return std::move(found->front());
    }
    if (!found && !not_found(found.error())) {
      return platform::Fail(found.error());
    }
  }
  // 6. Identifiers that found nothing.
  if (!ids.IsEmpty()) {
    return platform::Fail(core::entry::NotFoundError());
  }
  // 7. No identifier at all.
  return platform::Fail(platform::Error::New("require id information"));
}

// Looks identifiers up in one of the request's stores.
using Finder = std::function<platform::Result<std::shared_ptr<const core::entry::Entitier>>(
    const platform::Context&, const IDs&)>;

template <typename Store>
platform::Result<Finder> FinderIn(const RequestContext& request, std::string_view key,
                                  std::string_view what) {
  std::shared_ptr<Store> store = ObjectOf<Store>(request, key);
  if (!store) {
    return platform::Fail(Missing(what));
  }
  return Finder([store = std::move(store)](const platform::Context& context, const IDs& ids)
                    -> platform::Result<std::shared_ptr<const core::entry::Entitier>> {
    auto found = getEntryByIds(context, *store, ids);
    if (!found) {
      return platform::Fail(found.error());
    }
    return std::make_shared<const typename decltype(found)::value_type>(std::move(*found));
  });
}

// The request's store of entries of `kind`. Errors, HTTP 500: a kind other than "user",
// "group" and "ou", a request without that store.
platform::Result<Finder> FinderOf(const RequestContext& request, const Type& kind) {
  if (kind == Type::OU()) {
    return FinderIn<core::entry::OUStore>(request, kOUStoreKey, "organizational unit store");
  }
  if (kind == Type::User()) {
    return FinderIn<core::entry::UserStore>(request, kUserStoreKey, "user store");
  }
  if (kind == Type::Group()) {
    return FinderIn<core::entry::GroupStore>(request, kGroupStoreKey, "group store");
  }
  return platform::Fail(NewHTTPError(kInternalServerError,
                                     fmt::format("unsupported type to bind: {}", kind.String())));
}

// Keeps a failure record of a look-up that failed for another reason than the entry's absence.
// What the save gives is not looked at; only a request without a history store is told.
platform::Error SaveFailure(const RequestContext& request, const platform::Context& context,
                            const IDs& ids, const Requester& requester,
                            const platform::Error& failure) {
  const std::shared_ptr<core::history::Store> history =
      ObjectOf<core::history::Store>(request, kHistoryStoreKey);
  if (!history) {
    return Missing("history store");
  }
  platform::json::Document ids_map = platform::json::Document::object();
  for (const auto& [key, text] : ids.ToMap()) {
    ids_map[key] = text;
  }
  const platform::Result<std::string> updated_at = context.Now().UTC().ToRFC3339();
  core::history::Detail detail{
      {"remoteAddress", request.RealIP()},
      {"operation", "IDsBinded"},
      {"path", request.Path()},
      {"ids", std::move(ids_map)},
      {"updatedAt", updated_at.value_or(std::string())},
      {"requester", requester.String()},
  };
  const platform::Result<core::history::Entity> record = core::history::Make(
      std::string(core::history::kIDFederation), std::string(core::history::kFailed),
      std::string(core::history::kAPIFailed),
      fmt::format("failed to get an entry binding with ids: {}", failure.Text()),
      std::move(detail));
  if (record) {
    static_cast<void>(history->Save(*record));
  }
  return {};
}

// The identifiers that `parameter` carries, for an entry of `kind`.
IDs IDsOf(const IDsParameter& parameter, const Type& kind) {
  return IDs{.Type = kind,
             .ID = {},
             .DN = parameter.DN.String(),
             .EntryUUID = parameter.EntryUUID,
             .PrimaryID = parameter.PrimaryID,
             .UniqueID = parameter.UniqueID};
}

// Whether `dn` names an existing entry of `kind` within the kind's search scope of the
// directory, asked of a client of the server's pool.
platform::Result<bool> isWithinSearchScope(const platform::Context& context, std::string_view dn,
                                           const Type& kind) {
  platform::Result<std::unique_ptr<lib::ldap::Client>> client = ldap::GetClient(context);
  if (!client) {
    return platform::Fail(client.error());
  }
  platform::Result<bool> within = (*client)->ExistInSearchScope(context, dn, kind);
  static_cast<void>(ldap::CloseClient(std::move(*client)));
  return within;
}

}  // namespace

platform::Error NewHTTPError(int code, std::string message) {
  return platform::Error::Make(HTTPError{.Code = code}, std::move(message));
}

platform::Error IDsParameter::BindEntry(const RequestContext& context, const Type& kind) {
  requester.Set(context);
  typ = kind;
  ids = IDsOf(*this, kind);
  if (ids.IsEmpty()) {
    return NewHTTPError(kBadRequest, "require id information");
  }
  const platform::Result<Finder> finder = FinderOf(context, kind);
  if (!finder) {
    return finder.error();
  }
  const platform::Context request_context = RequestContextOf(context);
  platform::Result<std::shared_ptr<const core::entry::Entitier>> found =
      (*finder)(request_context, ids);
  if (found) {
    const std::shared_ptr<EntryMap> entries = ObjectOf<EntryMap>(context, kEntryMapKey);
    if (!entries) {
      return Missing("entry map");
    }
    entry = std::move(*found);
    (*entries)[entry->GetID()] = entry;
    return {};
  }
  const platform::Error& error = found.error();
  if (error.Is(core::entry::NotFoundError())) {
    if (!AllowNoEntry) {
      return NewHTTPError(kNotFound, fmt::format("target entry is not found: {}", ids.String()));
    }
    platform::log::Log(request_context, platform::log::Level::kWarn, "target entry is not found",
                       platform::log::String("ids", ids.String()));
    return {};
  }
  if (platform::Error missing = SaveFailure(context, request_context, ids, requester, error)) {
    return platform::Error::Join({error, missing});
  }
  return error;
}

std::map<std::string, std::string> IDsParameter::ToIDsMap() const {
  return IDsOf(*this, typ).ToMap();
}

platform::Error PasswordRequest::BindEntry(const RequestContext& context) {
  platform::Error error = IDs.BindEntry(context, Type::User());
  if (!error) {
    return {};
  }
  const auto* http = error.As<HTTPError>();
  const std::string& dn = IDs.DN.String();
  if (http == nullptr || http->Code != kNotFound || dn.empty()) {
    return error;
  }
  const platform::Context request_context = RequestContextOf(context);
  const platform::Result<bool> within = isWithinSearchScope(request_context, dn, Type::User());
  if (!within) {
    platform::log::Log(request_context, platform::log::Level::kError,
                       "failed to confirm whether dn can be ignored",
                       platform::log::String("dn", dn), platform::log::Err(within.error()));
    return error;
  }
  if (!*within) {
    ignoreWithoutSearchScope = true;
    return {};
  }
  return error;
}

platform::Error MemberRequest::BindEntry(const RequestContext& context) {
  if (platform::Error error = Group.BindEntry(context, Type::Group())) {
    return error;
  }
  return Member.BindEntry(context, Type::User());
}

std::map<std::string, std::string> EntryRequest::ToIDsMap(const Type& kind) const {
  return {{"type", kind.String()},
          {"id", ""},
          {"dn", DN.String()},
          {"entryUUID", OperationalAttributes.EntryUUID},
          {"primaryID", ""}};
}

}  // namespace korva::server::api::handler
