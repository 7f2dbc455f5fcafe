// GetSleepSec: the exponential back-off of the directory client's retries.
//
// A pure function; any thread.
#pragma once

#include <cstdint>

namespace korva::server::lib::backoff {

// The pause in seconds before the next send: `base` times two to the power `attempt` (the
// power cut to a whole number first), when that is above 0 and below `limit`; `limit` for any
// other product, one too large to compute included.
std::int64_t GetSleepSec(std::int64_t base, std::int64_t limit, std::int64_t attempt);

}  // namespace korva::server::lib::backoff
