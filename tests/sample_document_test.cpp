// The sample pictures through the whole chain, the document read back as the
// package and reader tests read theirs: every part and byte, and each picture
// drawn upright in its box by MuPDF and libgxps. By default xpshost converts
// samples/, a copy under a non-ASCII name, a JPEG stored turned (Exif
// orientation 6) and a PNG. TOXPS_SAMPLE_DOCUMENT names a document written
// elsewhere instead (the Windows build, under wine) and TOXPS_SAMPLE_SOURCES
// its sources, one path a line, in page order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "page_texts.h"
#include "png_fixture.h"
#include "raster.h"
#include "run_command.h"
#include "pictures/image_header.h"
#include "xps/xps_internal.h"

namespace {

// One page's source as the tests need it: the raw bytes to compare with the stored picture, and
// the parsed header from which the expected page text and box are worked out.
struct Source {
  std::string path, bytes;
  ImageHeader header;
};

std::vector<std::string> SampleFiles() {
  std::vector<std::string> names;
  // The size check comes first because size() - 4 wraps around for a shorter name, and compare
  // then throws out_of_range.
  for (const std::string &name : ListFolder(TOXPS_SAMPLES))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) names.push_back(name);
  return names;
}

// Framed, at 72 dpi in JFIF and Exif alike (libgxps reads JFIF alone).
std::string TurnedJpeg() {
  JpegSpec spec;
  spec.width = 300, spec.height = 480;
  spec.content = JpegContent::kFramed;
  spec.frameWidth = 10;
  spec.jfifUnit = 1, spec.jfifX = spec.jfifY = 72;
  // Orientation 6 is a quarter turn, so the 300 by 480 pixels stored here are shown 480 wide and
  // 300 high.
  spec.exif = ExifSpec{72, 1, 72, 1, 2, false, 6};
  return MakeJpeg(spec);
}

// Framed, 96 dpi.
std::string FramedPng() {
  PngSpec spec;
  spec.width = 600, spec.height = 300;
  // 3780 pixels per metre times 0.0254 is 96.01 dpi.
  spec.pixelsPerMetre = 3780;
  for (int y = 0; y < spec.height; y++)
    for (int x = 0; x < spec.width; x++) {
      bool frame = x < 10 || y < 10 || x >= spec.width - 10 || y >= spec.height - 10;
      // Three bytes are pushed per pixel, row by row: 20, 20, 20 in the ten-pixel frame (x below
      // 10 or from 590 on), and 70, 130, 180 inside it.
      for (unsigned char v : {70, 130, 180}) spec.pixels.push_back(frame ? 20 : v);
    }
  return MakePng(spec);
}

// Exif orientations 5 to 8 swap width and height; 2 to 4 only mirror or half-turn the picture.
bool Turned(const ImageHeader &h) { return h.orientation >= 5; }

// The document is made or found once for the suite and kept in static members, which the tests
// only read.
class SampleDocument : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const char *document = std::getenv("TOXPS_SAMPLE_DOCUMENT");
    const char *list = std::getenv("TOXPS_SAMPLE_SOURCES");
    std::vector<std::string> paths;
    // Both variables are needed; with only one set, the samples are converted as usual.
    if (document && list) {
      document_ = document;
      std::istringstream lines(list);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) paths.push_back(line);
    } else {
      ConvertSamples(paths);
    }
    // Order matters: sources_[i] must be the picture of page i + 1.
    for (const std::string &path : paths) sources_.push_back(ReadHeader(path));
  }
  static void TearDownTestSuite() { delete dir_; }

  // Fills `paths` instead of returning it, because ASSERT macros need a function that returns
  // void.
  static void ConvertSamples(std::vector<std::string> &paths) {
    std::vector<std::string> names = SampleFiles();
    ASSERT_FALSE(names.empty()) << "no pictures in " TOXPS_SAMPLES;
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
    // here the "be" of the next word.
    names.push_back("\xC3\x9C" "berweisung \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC.jpg");
    document_ = *dir_ / "Ergebnis \xE6\x9D\xB1.xps";
    std::string command = TOXPS_XPSHOST " convert " + ShellQuote(document_);
    for (size_t i = 0; i < names.size(); i++) {
      // The last name is not in the samples folder, so its bytes come from the first sample: with
      // three samples, i = 3 reads names[0].
      std::string from = std::string(TOXPS_SAMPLES "/") + names[i == names.size() - 1 ? 0 : i];
      paths.push_back(*dir_ / names[i]);
      WriteFileBytes(paths.back(), ReadFileBytes(from));
    }
    paths.push_back(*dir_ / "turned.jpg");
    WriteFileBytes(paths.back(), TurnedJpeg());
    paths.push_back(*dir_ / "framed.png");
    WriteFileBytes(paths.back(), FramedPng());
    for (const std::string &path : paths) command += " " + ShellQuote(path);
    CommandResult r = RunCommand(command);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  static Source ReadHeader(const std::string &path) {
    Source s;
    s.path = path;
    s.bytes = ReadFileBytes(path);
    std::string reason;
    FILE *file = std::fopen(path.c_str(), "rb");
    // EXPECT, since ASSERT cannot be used in a function returning a value; a file that did not
    // open fails here without being parsed.
    EXPECT_TRUE(file && ReadImageHeader(file, &s.header, &reason)) << path << ": " << reason;
    if (file) std::fclose(file);
    return s;
  }

  static ScratchDir *dir_;
  static std::string document_;
  static std::vector<Source> sources_;
};

ScratchDir *SampleDocument::dir_ = nullptr;
std::string SampleDocument::document_;
std::vector<Source> SampleDocument::sources_;

TEST_F(SampleDocument, HoldsEveryPartInOrderAndThePicturesUnchanged) {
  const int n = int(sources_.size());
  std::vector<PackageEntry> e = ReadPackage(document_);
  // Eight fixed parts, then three per picture. This must hold before the indexing below.
  ASSERT_EQ(e.size(), size_t(8 + 3 * n)) << document_;
  ExpectFixedParts(e, std::any_of(sources_.begin(), sources_.end(), [](const Source &s) {
                     return s.header.format == ImageFormat::kPng;
                   }));
  EXPECT_EQ(e[7].data, DocumentText(n));
  for (int i = 1; i <= n; i++) {
    const Source &s = sources_[i - 1];
    // Images come first, then relationships, then pages. With n = 4, page 1 has entries 8, 12 and
    // 16, and page 4 has 11, 15 and 19.
    const PackageEntry &image = e[7 + i], &rels = e[7 + n + i], &page = e[7 + 2 * n + i];
    std::string k = std::to_string(i);
    SCOPED_TRACE(s.path);
    bool png = s.header.format == ImageFormat::kPng;
    EXPECT_EQ(image.name, "Documents/1/Resources/Images/" + k + (png ? ".PNG" : ".JPG"));
    // EXPECT_TRUE on the comparison keeps a failure from printing whole pictures.
    EXPECT_TRUE(image.data == s.bytes) << "stored unchanged";
    EXPECT_EQ(image.method, kStored);
    EXPECT_EQ(rels.name, "Documents/1/Pages/_rels/" + k + ".fpage.rels");
    EXPECT_EQ(rels.data, PageRelsText(i, s.header.format));
    EXPECT_EQ(page.name, "Documents/1/Pages/" + k + ".fpage");
    EXPECT_EQ(page.data, PageText(i, s.header, XpsOptions()));
    EXPECT_EQ(page.data.find("Transform") != std::string::npos, s.header.orientation != 1);
    EXPECT_EQ(page.method, kDeflated);
  }
}

TEST_F(SampleDocument, ReadersShowEveryPictureUprightInItsBox) {
  std::vector<Raster> gx;
  // Draws all pages in one go, indexed from 0, while MuPDF below is asked for one page at a time,
  // counted from 1.
  ASSERT_TRUE(DrawWithLibgxps(document_, int(sources_.size()), dir_->path(), gx));
  for (size_t i = 0; i < sources_.size(); i++) {
    const Source &s = sources_[i];
    int32_t width = Turned(s.header) ? s.header.height : s.header.width;
    int32_t height = Turned(s.header) ? s.header.width : s.header.height;
    std::string page = std::to_string(i + 1);
    Raster drawn;
    ASSERT_TRUE(DrawWithMupdf(document_, int(i) + 1, dir_->path(), drawn));
    ExpectFramedPicture(drawn, width, height, "mutool page " + page);
    // libgxps takes a JPEG's resolution from JFIF alone (see reader_test.cpp).
    bool jfif = s.bytes.compare(6, 5, std::string("JFIF\0", 5)) == 0;
    // Only the libgxps check is skipped; MuPDF has already checked this page, and PNGs go on to
    // both.
    if (s.header.format == ImageFormat::kJpeg && !jfif) continue;
    ExpectFramedPicture(gx[i], width, height, "xpstopng page " + page);
  }
}

}  // namespace
