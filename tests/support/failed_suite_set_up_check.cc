// A test program whose suite set-up fails, run by CTest to check that the tests' main routine
// reports its test as failed rather than skipped (see test_main.cc).
#include <gtest/gtest.h>

namespace {

class FailedSuiteSetUp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FAIL() << "the suite's peer did not start"; }
};

TEST_F(FailedSuiteSetUp, IsReportedAsAFailure) { SUCCEED(); }

}  // namespace
