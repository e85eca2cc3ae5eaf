// A suite whose set-up fails, for the check that its test then fails the run
// (support/suite_set_up.cpp) rather than passing as skipped.
#include <gtest/gtest.h>

namespace {

class FailingSetUp : public testing::Test {
 protected:
  static void SetUpTestSuite() { FAIL() << "a fixture that could not be made"; }
};

TEST_F(FailingSetUp, IsNotRun) {}

}  // namespace
