/*
 * Each store publishes a newly allocated, immutable record by swapping one shared pointer, so a
 * reader copies a whole status and never a mix of two.
 */
#include "server/api/value/server_status.h"

#include <atomic>
#include <memory>

namespace korva::server::api::value {
namespace {

std::atomic<std::shared_ptr<const ServerStatus>>& Slot() {
  static std::atomic<std::shared_ptr<const ServerStatus>> slot(
      std::make_shared<const ServerStatus>());
  return slot;
}

}  // namespace

ServerStatus CurrentServerStatus() { return *Slot().load(); }

void StoreServerStatus(ServerStatus status) {
  Slot().store(std::make_shared<const ServerStatus>(status));
}

}  // namespace korva::server::api::value
