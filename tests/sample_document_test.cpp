// The sample pictures through the whole chain, the document read back as the
// package and reader tests read theirs: every part and byte, and each picture
// drawn in its box by MuPDF and libgxps. By default xpshost converts samples/
// plus a copy under a non-ASCII name. TOXPS_SAMPLE_DOCUMENT names a document
// written elsewhere instead (the Windows build, under wine) and
// TOXPS_SAMPLE_SOURCES its sources, one path a line, in page order.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "files.h"
#include "fixed_parts_fixture.h"
#include "package_reader.h"
#include "raster.h"
#include "run_command.h"
#include "xps/image_header.h"
#include "xps/xps_internal.h"

namespace {

struct Source {
  std::string path, bytes;
  int32_t width = 0, height = 0, xdpi = 0, ydpi = 0;
};

std::vector<std::string> SampleFiles() {
  std::vector<std::string> names;
  for (const std::string &name : ListFolder(TOXPS_SAMPLES))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) names.push_back(name);
  return names;
}

class SampleDocument : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const char *document = std::getenv("TOXPS_SAMPLE_DOCUMENT");
    const char *list = std::getenv("TOXPS_SAMPLE_SOURCES");
    std::vector<std::string> paths;
    if (document && list) {
      document_ = document;
      std::istringstream lines(list);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) paths.push_back(line);
    } else {
      ConvertSamples(paths);
    }
    for (const std::string &path : paths) sources_.push_back(ReadHeader(path));
  }
  static void TearDownTestSuite() { delete dir_; }

  static void ConvertSamples(std::vector<std::string> &paths) {
    std::vector<std::string> names = SampleFiles();
    ASSERT_FALSE(names.empty()) << "no pictures in " TOXPS_SAMPLES;
    names.push_back("\xC3\x9C" "berweisung \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC.jpg");
    document_ = *dir_ / "Ergebnis \xE6\x9D\xB1.xps";
    std::string command = TOXPS_XPSHOST " convert " + ShellQuote(document_);
    for (size_t i = 0; i < names.size(); i++) {
      std::string from = std::string(TOXPS_SAMPLES "/") + names[i == names.size() - 1 ? 0 : i];
      paths.push_back(*dir_ / names[i]);
      WriteFileBytes(paths.back(), ReadFileBytes(from));
      command += " " + ShellQuote(paths.back());
    }
    CommandResult r = RunCommand(command);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  static Source ReadHeader(const std::string &path) {
    Source s;
    s.path = path;
    s.bytes = ReadFileBytes(path);
    ImageHeader h;
    std::string reason;
    FILE *file = std::fopen(path.c_str(), "rb");
    EXPECT_TRUE(file && ReadImageHeader(file, &h, &reason)) << path << ": " << reason;
    if (file) std::fclose(file);
    s.width = h.width, s.height = h.height, s.xdpi = h.xdpi, s.ydpi = h.ydpi;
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
  ASSERT_EQ(e.size(), size_t(8 + 3 * n)) << document_;
  ExpectFixedParts(e);
  EXPECT_EQ(e[7].data, DocumentText(n));
  for (int i = 1; i <= n; i++) {
    const Source &s = sources_[i - 1];
    const PackageEntry &image = e[7 + i], &rels = e[7 + n + i], &page = e[7 + 2 * n + i];
    std::string k = std::to_string(i);
    SCOPED_TRACE(s.path);
    EXPECT_EQ(image.name, "Documents/1/Resources/Images/" + k + ".JPG");
    EXPECT_TRUE(image.data == s.bytes) << "stored unchanged";
    EXPECT_EQ(image.method, ZIP_CM_STORE);
    EXPECT_EQ(rels.name, "Documents/1/Pages/_rels/" + k + ".fpage.rels");
    EXPECT_EQ(rels.data, PageRelsText(i));
    EXPECT_EQ(page.name, "Documents/1/Pages/" + k + ".fpage");
    EXPECT_EQ(page.data, PageText(i, s.width, s.height, s.xdpi, s.ydpi));
    EXPECT_EQ(page.method, ZIP_CM_DEFLATE);
  }
}

TEST_F(SampleDocument, ReadersShowEveryPictureInItsBox) {
  std::string doc = ShellQuote(document_);
  CommandResult gx = RunCommand("cd " + ShellQuote(dir_->path()) + " && xpstopng -r 96 " + doc + " gx");
  ASSERT_EQ(gx.status, 0) << gx.err;
  for (size_t i = 0; i < sources_.size(); i++) {
    const Source &s = sources_[i];
    std::string page = std::to_string(i + 1);
    Raster drawn;
    ASSERT_TRUE(DrawWithMupdf(document_, int(i) + 1, dir_->path(), drawn));
    ExpectFramedPicture(drawn, s.width, s.height, "mutool page " + page);
    // libgxps takes the resolution from JFIF alone (see reader_test.cpp).
    if (s.bytes.compare(6, 5, std::string("JFIF\0", 5)) != 0) continue;
    ASSERT_TRUE(ReadPng(*dir_ / ("gx-" + page + ".png"), drawn));
    ExpectFramedPicture(drawn, s.width, s.height, "xpstopng page " + page);
  }
}

}  // namespace
