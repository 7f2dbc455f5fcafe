#include "server/lib/backoff/backoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace korva::server::lib::backoff {
namespace {

TEST(GetSleepSecTest, DoublesFromTheBaseAndKeepsBelowTheLimit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t base, limit, attempt, pause;
  } cases[] = {
      {20, 80, 0, 20},    {20, 80, 1, 40},
      {20, 80, 2, 80},    {20, 80, 3, 80},
      {0, 80, 0, 80},    // no base: the limit
      {20, 80, -1, 80},  // a power below one is cut to 0
      {-5, 80, 0, 80},   // a negative product: the limit
      {20, 80, 62, 80},  // the product overflows
      {20, 80, 63, 80},  // so does the power itself
      {20, 80, 5000, 80}, {1, kMax, 62, std::int64_t{1} << 62},
      {3, 10, 1, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetSleepSec(c.base, c.limit, c.attempt), c.pause)
        << c.base << " " << c.limit << " " << c.attempt;
  }
}

}  // namespace
}  // namespace korva::server::lib::backoff
