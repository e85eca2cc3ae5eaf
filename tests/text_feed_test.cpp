// The texts made ahead: every built part's text, deflated, sized and
// summed exactly as made on the caller's thread, whether the archive asks
// for them in its order or not.
#include <gtest/gtest.h>
#include <zlib.h>

#include <list>
#include <string>
#include <vector>

#include "package_reader.h"
#include "package/text_feed.h"
#include "xps/plan.h"

namespace {

// A plan of `pages` pages of the samples, with an outline, so that its texts
// run from a few hundred bytes (a page's) to many KB (the document's list,
// the outline).
PackagePlan Plan(size_t pages) {
  static const char *kNames[] = {"landscape-colour-72dpi.jpg", "portrait-gray-72dpi.jpg",
                                 "square-colour-96dpi-dpcm.jpg"};
  static std::list<SourceList> held;  // a plan names its files by these: they outlive every plan
  SourceList &sources = held.emplace_back();
  for (size_t i = 0; i < pages; i++) sources.push_back(std::string(TOXPS_SAMPLES) + "/" + kNames[i % 3]);
  XpsOptions options;
  options.outline = true;
  PackagePlan plan;
  XpsError error;
  EXPECT_TRUE(PlanPackage(sources, nullptr, options, nullptr, 0, &plan, &error)) << error.reason;
  return plan;
}

std::vector<size_t> TextParts(const PackagePlan &plan) {
  std::vector<size_t> parts;
  for (size_t i = 0; i < plan.parts.size(); i++)
    if (plan.parts[i].content != PartContent::kImage) parts.push_back(i);
  return parts;
}

void ExpectMade(const PackagePlan &plan, size_t part, const MadeText &made) {
  std::string text = PartText(plan, plan.parts[part]);
  EXPECT_EQ(made.size, text.size()) << "part " << part;
  EXPECT_EQ(made.crc, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(text.data()), uInt(text.size()))))
      << "part " << part;
  EXPECT_EQ(RawInflated(made.deflated), text) << "part " << part;
}

TEST(TextFeed, HelperMakesTheSameBytesAsTheCaller) {
  PackagePlan plan = Plan(300);
  size_t helpers = TextFeed::HelpersFor(plan, -1);
  ASSERT_GE(helpers, 1u);
  EXPECT_EQ(TextFeed::HelpersFor(plan, 0), 0u);
  EXPECT_EQ(TextFeed::HelpersFor(plan, 1), 0u);  // one thread is the read-ahead's
  EXPECT_EQ(TextFeed::HelpersFor(plan, 2), 1u);
  TextFeed one(plan, 1), ahead(plan, helpers), here(plan, 0);
  for (size_t part : TextParts(plan)) {
    std::string made = ahead.Text(part).deflated;
    std::string byOne = one.Text(part).deflated;
    const MadeText &own = here.Text(part);
    EXPECT_EQ(made, own.deflated) << "part " << part;
    EXPECT_EQ(byOne, own.deflated) << "part " << part;
    ExpectMade(plan, part, own);
  }
}

// A part may be looked at again, or one far ahead asked for: what was
// handed out is made again here, what lies ahead is reached.
TEST(TextFeed, PartsOutOfOrder) {
  PackagePlan plan = Plan(300);
  std::vector<size_t> parts = TextParts(plan);
  ASSERT_GT(parts.size(), 500u);
  TextFeed feed(plan, TextFeed::HelpersFor(plan, -1));
  const size_t order[] = {parts[0],   parts[1],   parts[0],   parts[400], parts[3],
                          parts[401], parts[100], parts[402], parts.back(), parts[2]};
  for (size_t part : order) ExpectMade(plan, part, feed.Text(part));
}

// zlib's best in one call over the whole text, as the document's list of
// pages was always deflated.
std::string DeflatedInOnePass(const std::string &text) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                         Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The document's list of pages is deflated as it is made, in pieces, into
// an output that grows: the bytes must be those of one pass over the whole.
TEST(TextFeed, ADocumentMadeInPiecesDeflatesAsInOnePass) {
  for (size_t pages : {20, 3000}) {  // one piece; several, and outputs past the first room
    PackagePlan plan = Plan(pages);
    size_t document = SIZE_MAX;
    for (size_t i = 0; i < plan.parts.size(); i++)
      if (plan.parts[i].content == PartContent::kDocument) document = i;
    ASSERT_NE(document, SIZE_MAX);
    std::string text = PartText(plan, plan.parts[document]);
    if (pages > 20) {
      ASSERT_GT(text.size(), size_t(3) << 16);
    }
    TextFeed ahead(plan, TextFeed::HelpersFor(plan, -1)), here(plan, 0);
    EXPECT_EQ(here.Text(document).deflated, DeflatedInOnePass(text)) << pages << " pages";
    EXPECT_EQ(ahead.Text(document).deflated, here.Text(document).deflated) << pages << " pages";
    ExpectMade(plan, document, here.Text(document));
  }
}

TEST(TextFeed, FewTextsHaveNoHelper) {
  PackagePlan plan = Plan(3);
  EXPECT_EQ(TextFeed::HelpersFor(plan, -1), 0u);
  TextFeed feed(plan, 0);
  for (size_t part : TextParts(plan)) ExpectMade(plan, part, feed.Text(part));
}

}  // namespace
