#include "platform/open_files.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace korva::platform {
namespace {

// A soft limit below the hard one (as the service manager sets it) is lifted to the hard one; a
// soft limit there already stays.
TEST(OpenFilesTest, LiftsTheSoftLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_max, 64U);
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(64, before.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  for (int call = 0; call < 2; ++call) {
    const Error raised = RaiseOpenFileLimit();
    EXPECT_FALSE(raised) << raised.Text();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace korva::platform
