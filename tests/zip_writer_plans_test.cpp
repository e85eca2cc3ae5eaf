// Random plans (support/zip_plans.h, which the fuzz target draws too)
// written through the ZIP writer into memory and read back by libarchive, a
// reader apart from both the writer and the tests' own: names of every
// length up to the limit (UTF-8 beyond ASCII too), empty entries, stored and
// deflated data, counts past 65,535; the same names, sizes and data, in
// order, by the central directory and by the local headers alone, with
// every CRC checked by libarchive as it reads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zip_plans.h"

namespace {

void ExpectReadBack(std::mt19937 &random, const std::vector<PlannedEntry> &plan) {
  std::string archive, reason;
  ASSERT_TRUE(WritePlan(plan, uint16_t(random()), uint16_t(random()), random() % 3 ? 0 : 1 + random() % 5000,
                        &archive, &reason))
      << reason;
  EXPECT_TRUE(ReadsBackAs(archive, plan, &reason)) << reason;
}

TEST(ZipWriterPlans, ReadBackByAnotherReader) {
  std::random_device seeder;
  unsigned seed = seeder();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Draw draw = [&] { return uint32_t(random()); };
  for (int round = 0; round < 20; round++) ExpectReadBack(random, DrawPlan(draw, 1 + random() % 200, 1 << (random() % 18)));
  ExpectReadBack(random, DrawPlan(draw, 70000, 8));  // the ZIP64 end records
}

// The read-back itself tells a difference: bytes changed in the archive,
// or a plan that is not the archive's.
TEST(ZipWriterPlans, TheReadBackTellsADifference) {
  std::vector<PlannedEntry> plan(2);
  plan[0].name = "0/p", plan[0].data = "stored bytes";
  plan[1].name = "1/\xC3\x84p", plan[1].data = std::string(300, 'a'), plan[1].deflated = true;
  std::string archive, why;
  ASSERT_TRUE(WritePlan(plan, 0, 0x21, 0, &archive, &why)) << why;
  ASSERT_TRUE(ReadsBackAs(archive, plan, &why)) << why;
  std::string changedData = archive;
  changedData[30 + 3 + 2] ^= 1;  // in the first entry's data, after its header and name
  EXPECT_FALSE(ReadsBackAs(changedData, plan, &why));
  EXPECT_NE(why.find("entry 0"), std::string::npos) << why;
  std::vector<PlannedEntry> other = plan;
  other[1].data[7] = 'b';
  EXPECT_FALSE(ReadsBackAs(archive, other, &why));
  EXPECT_EQ(why, "by the central directory: entry 1: other data");
  other = plan;
  other[1].name = "1/Ap";
  EXPECT_FALSE(ReadsBackAs(archive, other, &why));
  EXPECT_EQ(why, "by the central directory: entry 1: named otherwise");
  other = plan;
  other.pop_back();
  EXPECT_FALSE(ReadsBackAs(archive, other, &why));
  EXPECT_EQ(why, "by the central directory: more entries than 1");
}

}  // namespace
