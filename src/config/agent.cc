/*
 * Judges a recovery key by its length alone: 32 bytes pass, and a refusal names the two lengths
 * only.
 */
#include "config/agent.h"

#include <fmt/format.h>

namespace korva::config {

platform::Error CheckRecoveryKey(const server::config::Secret& key) {
  if (key.String().size() == kRecoveryKeySize) {
    return {};
  }
  return platform::Error::New(fmt::format("recovery key must be exactly {} bytes long, not {}",
                                          kRecoveryKeySize, key.String().size()));
}

}  // namespace korva::config
