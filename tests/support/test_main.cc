// The main routine of every test program: GoogleTest's, with SIGPIPE ignored as the programs
// ignore it, so that a peer that closes its end mid-write fails the write instead of ending the
// test program.
//
// A suite whose SetUpTestSuite failed (a test directory that did not start, say) fails each of
// its tests: GoogleTest would report them as skipped, and CTest counts a skipped test as no
// failure, so the run would pass without having tested anything.
#include <gtest/gtest.h>

#include <csignal>

namespace {

class FailedSuiteSetUpFailsItsTests : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
      ADD_FAILURE() << "the set-up of " << test.test_suite_name() << " failed (see above)";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): GoogleTest takes the listener over
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailedSuiteSetUpFailsItsTests);
  return RUN_ALL_TESTS();
}
