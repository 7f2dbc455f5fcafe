/*
 * Sets one account's exclusion by asking the server for its record first and letting the answer
 * choose between create and update. `request` drives the sequence: `getEntry` turns a 404 into an
 * empty record, `IsZero` recognises that record, and the create and update helpers send the change
 * and log it once it has succeeded. The kind travels as text and is compared anew in `getEntry`
 * and in both helpers, so an unknown kind gives the same error from whichever of them meets it
 * first.
 */
#include "cmd/excluder/requests.h"

#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "client/api/client_error.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"
#include "server/core/entry/ids.h"

namespace korva::cmd::excluder {
namespace {

namespace entry = server::core::entry;
namespace log = platform::log;
using client::api::Client;

constexpr int kStatusNotFound = 404;

entry::IDs IDsOf(std::string_view dn) { return entry::IDs{.DN = std::string(dn)}; }

bool IsUser(std::string_view kind) { return kind == entry::Type::User().String(); }
bool IsGroup(std::string_view kind) { return kind == entry::Type::Group().String(); }

platform::Error UnsupportedKind(std::string_view kind) {
  return platform::Error::New(fmt::format("not supported type: {}", kind));
}

// A failure that carries no ClientError gives a null pointer here, so it counts as a real failure
// and never as a missing entry.
bool IsNotFound(const platform::Error& error) {
  const auto* answer = error.As<client::api::ClientError>();
  return answer != nullptr && answer->StatusCode == kStatusNotFound;
}

// The record found; the empty record of its kind when the server answered 404.
template <typename Record>
platform::Result<Entry> AsEntry(platform::Result<Record> found) {
  if (found) {
    return Entry(std::move(*found));
  }
  if (IsNotFound(found.error())) {
    // The empty record keeps its type inside the variant, so `IsZero` can still tell a user from a
    // group.
    return Entry(Record{});
  }
  return platform::Fail(found.error());
}

}  // namespace

bool IsZero(const Entry& found) {
  if (const auto* user = std::get_if<entry::User>(&found)) {
    return user->Base == entry::Base{} && user->PrimaryID.empty() && !user->PasswordUpdatedAt;
  }
  // The variant has just two alternatives, so once the user test has failed `std::get` finds a
  // group.
  const auto& group = std::get<entry::Group>(found);
  return group.Base == entry::Base{} && group.PrimaryID.empty();
}

platform::Result<Entry> getEntry(const platform::Context& ctx, const Client& client,
                                 std::string_view kind, std::string_view dn) {
  if (IsUser(kind)) {
    return AsEntry(client.GetUser(ctx, IDsOf(dn)));
  }
  if (IsGroup(kind)) {
    return AsEntry(client.GetGroup(ctx, IDsOf(dn)));
  }
  return platform::Fail(UnsupportedKind(kind));
}

platform::Error request(const platform::Context& ctx, const Client& client, std::string_view kind,
                        std::string_view dn, bool exclusion) {
  const platform::Result<Entry> found = getEntry(ctx, client, kind, dn);
  if (!found) {
    return platform::Error::Wrap("failed to get entry", found.error());
  }
  // For a held record one update goes out; for an empty one a create, followed by an update only
  // when `exclusion` is false.
  if (!IsZero(*found)) {
    return platform::Error::Wrap("failed to update entry with exclusion",
                                 updateEntryExclusion(ctx, client, kind, dn, exclusion));
  }
  if (platform::Error error = createEntryExclusion(ctx, client, kind, dn)) {
    return platform::Error::Wrap("failed to create entry with exclusion", error);
  }
  if (exclusion) {
    return {};
  }
  // The create request carries no exclusion value, so a record created for an entry that is to
  // be included must be set to false explicitly.
  return platform::Error::Wrap("failed to update entry with exclusion",
                               updateEntryExclusion(ctx, client, kind, dn, exclusion));
}

platform::Error createEntryExclusion(const platform::Context& ctx, const Client& client,
                                     std::string_view kind, std::string_view dn) {
  // This check must come before the choice below, which takes whatever is not a user for a group.
  if (!IsUser(kind) && !IsGroup(kind)) {
    return UnsupportedKind(kind);
  }
  // Binds the client by pointer, which is enough because the callable is used only within this
  // call.
  const auto create = std::bind_front(
      IsUser(kind) ? &Client::CreateUserExclusion : &Client::CreateGroupExclusion, &client);
  if (auto created = create(ctx, IDsOf(dn)); !created) {
    return created.error();
  }
  log::Info("created", log::String("dn", dn), log::String("type", kind));
  return {};
}

platform::Error updateEntryExclusion(const platform::Context& ctx, const Client& client,
                                     std::string_view kind, std::string_view dn, bool exclusion) {
  if (!IsUser(kind) && !IsGroup(kind)) {
    return UnsupportedKind(kind);
  }
  const auto update = std::bind_front(
      IsUser(kind) ? &Client::UpdateUserExclusion : &Client::UpdateGroupExclusion, &client);
  // The value is wrapped in an optional that is always set, so false goes out as a given value and
  // not as an absent one.
  if (auto updated = update(ctx, IDsOf(dn), std::optional<bool>(exclusion)); !updated) {
    return updated.error();
  }
  log::Info("updated", log::String("dn", dn), log::String("type", kind),
            log::Bool("exclusion", exclusion));
  return {};
}

}  // namespace korva::cmd::excluder
