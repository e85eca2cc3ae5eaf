// A suite whose SetUpTestSuite fails has its tests skipped by GoogleTest, and
// ctest counts a skipped test as no failure: a fixture that could not be made
// (the writer refusing it, a tool missing) would pass the run unseen. Each
// test of such a suite fails instead, under the set-up's own message.
#include <gtest/gtest.h>

namespace {

class SuiteSetUpFailures : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override {
    const testing::TestSuite *suite = testing::UnitTest::GetInstance()->current_test_suite();
    if (suite && suite->ad_hoc_test_result().Failed()) ADD_FAILURE() << "the suite's set-up failed";
  }
};

// Before main: every test program links this file (toxps_gtest).
const bool kListening =
    (testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailures), true);

}  // namespace
