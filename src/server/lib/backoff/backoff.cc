#include "server/lib/backoff/backoff.h"

#include <cmath>

namespace korva::server::lib::backoff {

std::int64_t GetSleepSec(std::int64_t base, std::int64_t limit, std::int64_t attempt) {
  // 2^63 and above has no 64-bit form, and the product would not fit either.
  constexpr double kBeyondInt64 = 9223372036854775808.0;
  const double power = std::pow(2.0, static_cast<double>(attempt));
  if (!(power < kBeyondInt64)) {
    return limit;
  }
  std::int64_t product = 0;
  if (__builtin_mul_overflow(base, static_cast<std::int64_t>(power), &product)) {
    return limit;
  }
  return product > 0 && product < limit ? product : limit;
}

}  // namespace korva::server::lib::backoff
