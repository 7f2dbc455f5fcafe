/*
 * Keeps one directory configuration and the client pool built on it together behind a shared lock,
 * so that readers see a matching pair. MakeServerPool builds the pair; attribute queries and
 * client calls hold the read side throughout, while SetServerPool swaps in a new pair under the
 * write side.
 */
#include "server/api/ldap/server_pool.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/weighted_semaphore.h"
#include "server/lib/ldap/pool.h"

namespace korva::server::api::ldap {
namespace {

struct serverPool {
  std::shared_ptr<const config::LDAP> config;
  std::shared_ptr<lib::ldap::ClientPool> client;
};

serverPool MakeServerPool(std::shared_ptr<const config::LDAP> config) {
  if (!config) {
    config = std::make_shared<const config::LDAP>();
  }
  auto sem = std::make_shared<platform::WeightedSemaphore>(config->ClientPoolSize);
  // The pool shares this configuration object, so the pointer is copied here and moved into the
  // result only afterwards.
  auto pool = std::make_shared<lib::ldap::ClientPool>(config, std::move(sem));
  return serverPool{.config = std::move(config), .client = std::move(pool)};
}

struct Holder {
  std::shared_mutex lock;
  serverPool pool = MakeServerPool(std::make_shared<const config::LDAP>());
};

Holder& TheHolder() {
  static Holder holder;
  return holder;
}

}  // namespace

std::string GetUniqueAttribute(const core::entry::Type& kind) {
  Holder& holder = TheHolder();
  const std::shared_lock read(holder.lock);
  if (!holder.pool.config) {
    return {};
  }
  if (kind == core::entry::Type::User()) {
    return holder.pool.config->UserUniqueAttribute;
  }
  if (kind == core::entry::Type::Group()) {
    return holder.pool.config->GroupUniqueAttribute;
  }
  return {};
}

platform::Result<std::unique_ptr<lib::ldap::Client>> GetClient(const platform::Context& context) {
  Holder& holder = TheHolder();
  const std::shared_lock read(holder.lock);
  return holder.pool.client->Get(context);
}

platform::Error CloseClient(std::unique_ptr<lib::ldap::Client> client) {
  Holder& holder = TheHolder();
  const std::shared_lock read(holder.lock);
  return holder.pool.client->Close(std::move(client));
}

void SetServerPool(std::shared_ptr<const config::LDAP> config) {
  Holder& holder = TheHolder();
  // Building comes before locking, so callers are held up only for the swap. After it,
  // `replacement` holds the old pair; being declared before the lock, it lets go of that pair only
  // once the lock is released.
  serverPool replacement = MakeServerPool(std::move(config));
  const std::unique_lock write(holder.lock);
  std::swap(holder.pool, replacement);
}

void StartUp() { static_cast<void>(TheHolder()); }

}  // namespace korva::server::api::ldap
