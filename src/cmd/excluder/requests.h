// The exclusion requests: with an account's distinguished name in hand, set the account's
// exclusion on the identity-management server. The server keeps exclusions as records of their
// own, created the first time and updated afterwards, so `request` first asks whether the
// server holds the entry and then creates or updates.
//
// Called from the main thread, one account at a time. Nothing here logs a failure; the callers
// wrap and log the errors.
#pragma once

#include <string_view>
#include <variant>

#include "client/api/client.h"
#include "platform/context.h"
#include "platform/error.h"
#include "server/core/entry/records.h"

namespace korva::cmd::excluder {

// The entry as the server holds it: a `User` for the kind "user", a `Group` for "group".
using Entry = std::variant<server::core::entry::User, server::core::entry::Group>;

// True when every member of the record is empty: the server does not hold the entry, or
// answered with an empty object.
bool IsZero(const Entry& found);

// The user or group with the distinguished name `dn`; the empty record of the kind when the
// server answers 404. Other failures are the look-up's own.
platform::Result<Entry> getEntry(const platform::Context& ctx, const client::api::Client& client,
                                 std::string_view kind, std::string_view dn);

// Creates the entry's exclusion record when the server holds no such entry, else updates it
// with `exclusion`. A record created for an inclusion (`exclusion` false) is then updated to
// false, since the create request carries no value of its own.
platform::Error request(const platform::Context& ctx, const client::api::Client& client,
                        std::string_view kind, std::string_view dn, bool exclusion);

// The create request of the kind, then Info "created" with "dn" and "type".
platform::Error createEntryExclusion(const platform::Context& ctx,
                                     const client::api::Client& client, std::string_view kind,
                                     std::string_view dn);

// The update request of the kind with `exclusion`, then Info "updated" with "dn", "type" and
// "exclusion".
platform::Error updateEntryExclusion(const platform::Context& ctx,
                                     const client::api::Client& client, std::string_view kind,
                                     std::string_view dn, bool exclusion);

}  // namespace korva::cmd::excluder
