/*
 * Limits and prepares directory clients by tying a semaphore unit to each one's lifetime. Get
 * chooses between a bare Connect and GetAuthenticated, which builds on Connect and adds a bind.
 * The unit starts as a local lease, moves into the connected client, and is released by Close.
 */
#include "server/lib/ldap/pool.h"

#include <optional>
#include <utility>

namespace korva::server::lib::ldap {

ClientPool::ClientPool(std::shared_ptr<const config::LDAP> config,
                       std::shared_ptr<platform::WeightedSemaphore> sem)
    : config_(std::move(config)), sem_(std::move(sem)) {}

platform::Result<std::unique_ptr<Client>> ClientPool::Connect(const platform::Context& context) {
  std::optional<platform::SemaphoreLease> unit = platform::SemaphoreLease::TryAcquire(sem_, 1);
  if (!unit) {
    return platform::Fail(platform::Error::New("failed to acquire, wait and get later"));
  }
  auto client = std::make_unique<Client>(config_, platform::log::Default(), kPoolRetryBase,
                                         kPoolRetryLimit, kPoolMaxAttempt);
  if (platform::Error error = client->Connect(context)) {
    return platform::Fail(platform::Error::Wrap("failed to connect", error));
  }
  // Until this move the lease is local, so a failed connect releases the unit on return.
  client->pool_unit_ = std::move(unit);
  return client;
}

platform::Result<std::unique_ptr<Client>> ClientPool::GetAuthenticated(
    const platform::Context& context) {
  platform::Result<std::unique_ptr<Client>> client = Connect(context);
  if (!client) {
    return platform::Fail(platform::Error::Wrap("failed to get", client.error()));
  }
  if (platform::Error error = (*client)->Bind(context, config_->BindDN, config_->BindPasswd)) {
    // The closing error is dropped so that the caller sees why the bind failed.
    static_cast<void>(Close(std::move(*client)));
    return platform::Fail(platform::Error::Wrap("failed to bind", error));
  }
  return client;
}

platform::Result<std::unique_ptr<Client>> ClientPool::Get(const platform::Context& context) {
  return config_->BindDN.empty() ? Connect(context) : GetAuthenticated(context);
}

platform::Error ClientPool::Close(std::unique_ptr<Client> client) {
  if (!client) {
    return {};
  }
  platform::Error error = client->Close();
  // Released after the connection is closed, so a new client cannot take the unit while the old
  // connection is open, and released even when closing fails.
  client->pool_unit_.reset();
  return error;
}

}  // namespace korva::server::lib::ldap
