// ClientPool: hands out directory clients (client.h), at most the configuration's
// `ClientPoolSize` of them at once.
//
// Each client handed out holds one unit of the pool's weighted semaphore until it is given
// back with `Close` (or dropped, which gives the unit back too). Taking a unit never waits: a
// pool whose units are all taken refuses at once with "failed to acquire, wait and get later".
// Clients are made with the process default logger of the moment, base 20, limit 80 and 3
// attempts, and are connected (and bound) before they are handed out; a client that cannot be
// connected gives its unit back at once.
//
// Any number of threads may take and give back clients at once; each client then serves the
// one thread that holds it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/weighted_semaphore.h"
#include "server/config/ldap.h"
#include "server/lib/ldap/client.h"

namespace korva::server::lib::ldap {

// The back-off of pooled clients.
inline constexpr std::int64_t kPoolRetryBase = 20;
inline constexpr std::int64_t kPoolRetryLimit = 80;
inline constexpr std::int64_t kPoolMaxAttempt = 3;

class ClientPool {
 public:
  ClientPool(std::shared_ptr<const config::LDAP> config,
             std::shared_ptr<platform::WeightedSemaphore> sem);

  // A connected client holding one unit. Errors: "failed to acquire, wait and get later",
  // "failed to connect: %w".
  platform::Result<std::unique_ptr<Client>> Connect(const platform::Context& context);
  // `Connect` ("failed to get: %w"), then a bind with the configuration's bind DN and password
  // ("failed to bind: %w"; the client is closed and its unit given back).
  platform::Result<std::unique_ptr<Client>> GetAuthenticated(const platform::Context& context);
  // `GetAuthenticated` when the configuration has a bind DN, else `Connect`.
  platform::Result<std::unique_ptr<Client>> Get(const platform::Context& context);
  // Closes the client's connection, if it has one, and gives its unit back; the error of
  // closing, or none.
  platform::Error Close(std::unique_ptr<Client> client);

 private:
  std::shared_ptr<const config::LDAP> config_;
  std::shared_ptr<platform::WeightedSemaphore> sem_;
};

}  // namespace korva::server::lib::ldap
