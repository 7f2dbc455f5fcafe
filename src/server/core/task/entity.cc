/*
 * Sets a task's status and its completion time together.
 */
#include "server/core/task/entity.h"

#include <utility>

namespace korva::server::core::task {

bool IsEndState(std::string_view status) {
  return status == kFailed || status == kSucceeded || status == kCanceled;
}

void Entity::SetStatus(std::string status) {
  Status = std::move(status);
  // Tests the member, since the parameter has been moved from.
  if (IsEndState(Status)) {
    // Setting an end state again replaces the earlier time.
    CompletedAt = platform::Time::Now().UTC();
  } else {
    CompletedAt.reset();
  }
}

}  // namespace korva::server::core::task
