// The fixed-code encoder of the package's small texts: zlib must inflate
// every output to exactly its input, and the output must stay near zlib's
// own best on the texts it serves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "package_reader.h"
#include "page_texts.h"
#include "package/fixed_deflate.h"
#include "xps/xps_internal.h"

namespace {

// Gives the byte count of zlib's raw deflate stream at level 9. Window bits of -15 leave out
// zlib's header and checksum, so the count compares directly with the encoder's output.
size_t ZlibBest(const std::string &text) {
  z_stream z = {};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper limit for this stream's settings, so one deflate call with
  // Z_FINISH has room to finish.
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  deflateEnd(&z);
  return out.size() - z.avail_out;
}

// Appends whole units until the size is reached, then cuts: "abc" at 1000 is 333 units and a final
// "a". The unit must not be empty, or the loop would not end.
std::string Repeated(const std::string &unit, size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

// Bytes from a fixed generator: few repeats with all 256 values, many with few.
std::string Noise(size_t size, uint32_t seed, int alphabet = 256) {
  std::string s(size, '\0');
  for (char &c : s) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The byte comes from
    // bit 16 upwards, because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    c = char((seed >> 16) % uint32_t(alphabet));
  }
  return s;
}

struct Text {
  const char *name;
  std::string bytes;
};

std::vector<Text> PageTexts() {
  return {
      {"page 1, 1000x1000 at 96 dpi", PageText(1, 1000, 1000, 96, 96)},
      {"page 12345, 64x64", PageText(12345, 64, 64, 72, 72)},
      {"page 9, 2480x3508 at 300 dpi", PageText(9, 2480, 3508, 300, 300)},
      {"page 7, 800x600 at 300x150 dpi", PageText(7, 800, 600, 300, 150)},
      {"page 1 relationships", PageRelsText(1)},
      {"page 99999 relationships, PNG", PageRelsText(99999, ImageFormat::kPng)},
      {"document of 3 pages", DocumentText(3)},
  };
}

std::vector<Text> EdgeTexts() {
  // 258 bytes is the longest match deflate can express, so this block tests that limit from both
  // sides.
  std::string block = Noise(258, 7);
  std::string all;
  for (int i = 0; i < 256; i++) all += char(i);
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "\xFF\x00"},
      {"every byte value once, no repeat", all},
      {"every byte value twice", all + all},
      {"one byte 1000 times: distance 1, overlapping", std::string(1000, 'a')},
      {"a byte then a run: distance 1 from the second", "x" + std::string(300, 'y')},
      {"a run of exactly 3 + 258", std::string(261, 'z')},
      {"a 3-byte match", "abc-XYZ-abc"},
      {"a 3-byte match at the very end", "abcdefgabc"},
      {"a 4-byte match", "abcd-XYZ-abcd!"},
      {"a match of exactly 258", block + "#" + block + "$"},
      {"a match of 259: 258 then one literal", block + "q" + "#" + block + "q" + "$"},
      {"a repeat of three bytes, overlapping", Repeated("abc", 1000)},
      {"3-byte repeats far beyond 4096", "k@Q" + Noise(5000, 3) + "k@Q"},
      {"a repeat at distance 32768", Noise(300, 11) + Noise(32768 - 300, 12) + Noise(300, 11)},
      {"a repeat just past the window", Noise(300, 11) + Noise(32769 - 300, 12) + Noise(300, 11)},
      {"100 KB over a small alphabet", Noise(100000, 5, 4)},
      {"100 KB of noise", Noise(100000, 9)},
      {"document of 40 pages", DocumentText(40)},
      {"XML-like text", Repeated("<Glyphs OriginX=\"12\" /><Glyphs OriginX=\"13\" />\n", 3000)},
  };
}

TEST(FixedDeflate, InflatesToItsInput) {
  FixedDeflater deflater;  // one for all, as the package uses it
  for (const std::vector<Text> &table : {PageTexts(), EdgeTexts()}) {
    for (const Text &t : table) {
      std::string deflated;
      deflater.Deflate(t.bytes, &deflated);
      EXPECT_EQ(RawInflated(deflated), t.bytes) << t.name;
      // A fixed code spends at most 9 bits on a literal, plus 3 header bits and 7 for the end. For
      // 256 bytes that is at most 290, within the limit of 256 + 32 + 3 = 291.
      EXPECT_LE(deflated.size(), t.bytes.size() + t.bytes.size() / 8 + 3) << t.name;
      ASSERT_FALSE(deflated.empty()) << t.name;
      // The lowest bit marks the final block and the next two hold the type, 1 for fixed codes: 1
      // + 2 = 3.
      EXPECT_EQ(deflated[0] & 7, 3) << t.name << ": one final block of fixed codes";
    }
  }
}

// Its tables are reused, not cleared: what came before must change nothing,
// or the same pictures would not give the same package.
TEST(FixedDeflate, GivesTheSameBytesWhateverCameBefore) {
  FixedDeflater reused;
  // The edge texts run again after the page texts, so they also meet tables that other texts have
  // filled.
  for (const std::vector<Text> &table : {EdgeTexts(), PageTexts(), EdgeTexts()}) {
    for (const Text &t : table) {
      std::string again, fresh;
      reused.Deflate(t.bytes, &again);
      FixedDeflater().Deflate(t.bytes, &fresh);
      EXPECT_TRUE(again == fresh) << t.name;
    }
  }
}

TEST(FixedDeflate, FindsTheRepeats) {
  FixedDeflater deflater;
  std::string deflated;
  deflater.Deflate(std::string(100000, 'a'), &deflated);
  // Length 258 takes 8 bits and distance 1 takes 5. The limit is 387 * 13 / 8 + 8 = 636 bytes.
  EXPECT_LT(deflated.size(), 100000 / 258 * 13 / 8 + 8) << "runs of 258 at distance 1, 13 bits each";
  deflater.Deflate(Noise(2000, 1) + Noise(2000, 1), &deflated);
  // 2000 literals at 9 bits are 2250 bytes, which leaves the repeated half little more than the 20
  // added.
  EXPECT_LT(deflated.size(), 2000 * 9 / 8 + 20u) << "the second half is matches";
}

TEST(FixedDeflate, NearZlibsBestOnPageTexts) {
  FixedDeflater deflater;
  for (const Text &t : PageTexts()) {
    std::string deflated;
    deflater.Deflate(t.bytes, &deflated);
    // zlib may choose dynamic codes here, so fixed codes are allowed 15% more: 460 bytes where
    // zlib needs 400.
    EXPECT_LE(double(deflated.size()), 1.15 * double(ZlibBest(t.bytes)))
        << t.name << ": " << t.bytes.size() << " bytes";
  }
}

}  // namespace
