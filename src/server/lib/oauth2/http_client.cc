#include "server/lib/oauth2/http_client.h"

namespace korva::server::lib::oauth2 {

const platform::http::RetryableClient& RetryingHTTPClient() {
  // The transport's other defaults stand: waits from 1 s doubling to at most 30 s, the
  // certificate check on, and no logger, so nothing of its work is written.
  static const platform::http::RetryableClient kClient(
      platform::http::Options{.retry_max = kRetryMax});
  return kClient;
}

}  // namespace korva::server::lib::oauth2
