// The server's directory client registry: one configuration and one client pool on it, in a
// package-level holder behind one read-write lock.
//
// The holder is made when the program starts (see server/startup.h) with an empty
// configuration and a pool of size 0, and the programs never replace it: there
// `GetUniqueAttribute` gives "" for every kind and `GetClient` fails at once with "failed to
// acquire, wait and get later", without any network traffic. `SetServerPool` puts a real
// configuration in, for a server (and for tests).
//
// Any thread. The three operations take the read side of the lock for their whole run, the
// connection passes of `GetClient` included; `SetServerPool` takes the write side and so waits
// for every call under way.
#pragma once

#include <memory>
#include <string>

#include "platform/context.h"
#include "platform/error.h"
#include "server/config/ldap.h"
#include "server/core/entry/type.h"
#include "server/lib/ldap/client.h"

namespace korva::server::api::ldap {

// The configuration's `UserUniqueAttribute` for "user", `GroupUniqueAttribute` for "group",
// and "" for any other kind.
std::string GetUniqueAttribute(const core::entry::Type& kind);

// A connected (and, with a bind DN, bound) client of the holder's pool.
platform::Result<std::unique_ptr<lib::ldap::Client>> GetClient(const platform::Context& context);

// Gives a client taken with `GetClient` back to the holder's pool: exactly once, which owning
// the client enforces.
platform::Error CloseClient(std::unique_ptr<lib::ldap::Client> client);

// Replaces the holder's configuration (none: the empty one), and its pool with one sized by
// the configuration's `ClientPoolSize`.
void SetServerPool(std::shared_ptr<const config::LDAP> config);

// Makes the holder, with the empty configuration, when it does not exist yet.
void StartUp();

}  // namespace korva::server::api::ldap
