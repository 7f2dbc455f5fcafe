// The HTTP client that the server library keeps for its OAuth 2.0 token requests: the
// platform's retrying transport with at most 3 retries and no log output.
//
// Made once, on first use (at start-up, see server/startup.h), and shared; any thread may send
// through it.
#pragma once

#include "platform/http/retryable_client.h"

namespace korva::server::lib::oauth2 {

inline constexpr int kRetryMax = 3;

const platform::http::RetryableClient& RetryingHTTPClient();

}  // namespace korva::server::lib::oauth2
