// A CMYK JPEG becomes its page like any other from every way of calling the
// writer, toxps warning of it in one line naming the page (the plug-in prints
// only the lines scripts have always seen); MuPDF draws it in its box.
#include <gtest/gtest.h>

#include "files.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "page_texts.h"
#include "raster.h"
#include "run_command.h"
#include "xps/xps_internal.h"

namespace {

// Samples as Adobe stores them, inverted: 0 is full ink. The frame is all
// inks, the inside 60 cyan and 20 magenta: a light blue over white.
JpegSpec Cmyk() {
  JpegSpec spec;
  spec.width = 600, spec.height = 400;
  spec.components = 4;
  spec.jfif = false;  // libjpeg writes the Adobe segment for CMYK instead
  spec.content = JpegContent::kFramed;
  spec.frameWidth = 12;
  const unsigned char frame[4] = {0, 0, 0, 0}, inside[4] = {255 - 60, 255 - 20, 255, 255};
  std::copy(frame, frame + 4, spec.frame);
  std::copy(inside, inside + 4, spec.fill);
  return spec;
}
const unsigned char kInsideDrawn[3] = {255 - 60, 255 - 20, 255};

class CmykPage : public testing::Test {
 protected:
  void SetUp() override {
    JpegSpec rgb;
    WriteFileBytes(dir / "rgb.jpg", MakeJpeg(rgb));
    WriteFileBytes(dir / "cmyk.jpg", MakeJpeg(Cmyk()));
    WriteFileBytes(dir / "run.lua",
                   "assert(package.loadlib(..., 'register_in_engine'))()\n"
                   "function CallBack(text) print(text) end\n"
                   "print('result', ToXPS(select(2, ...), {select(3, ...)}))\n");
  }
  std::string Q(const std::string &name) { return ShellQuote(dir / name); }
  ScratchDir dir;
};

TEST_F(CmykPage, IsWrittenWithOneWarningNamingIt) {
  const std::string sources = " " + Q("rgb.jpg") + " " + Q("cmyk.jpg");
  const struct {
    const char *name;
    std::string command, out, err;
  } hosts[] = {
      {"xpshost convert", TOXPS_XPSHOST " convert " + Q("host.xps") + sources,
       "registered - XPS plug-in\nToXPS:OK\n", ""},
      {"ToXPS in lua5.1", "lua5.1 " + Q("run.lua") + " " + ShellQuote(TOXPS_PLUGIN) + " " +
                              Q("script.xps") + sources,
       "registered - XPS plug-in\nToXPS:OK\nresult\ttrue\n", ""},
      {"toxps", ShellQuote(TOXPS_CLI) + " -o " + Q("cli.xps") + sources, "",
       "toxps: warning: page 2: '" + dir / "cmyk.jpg" +
           "': CMYK JPEG data, which some XPS readers (libgxps before 0.3.3) "
           "show as no picture at all\n"},
      {"toxps -q", ShellQuote(TOXPS_CLI) + " -q -o " + Q("quiet.xps") + sources, "", ""},
  };
  for (const auto &h : hosts) {
    SCOPED_TRACE(h.name);
    CommandResult r = RunCommand(h.command);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, h.out);
    EXPECT_EQ(r.err, h.err);
  }
  for (const char *document : {"host.xps", "script.xps", "cli.xps", "quiet.xps"}) {
    std::vector<PackageEntry> e = ReadPackage(dir / document);
    ASSERT_EQ(e.size(), 14u) << document;
    EXPECT_TRUE(e[9].data == ReadFileBytes(dir / "cmyk.jpg")) << document << ": stored unchanged";
    EXPECT_EQ(e[13].data, PageText(2, 600, 400, 96, 96)) << document << ": a page like any other";
  }
}

// MuPDF takes every 4-component JPEG for Adobe's inverted samples, as
// written here.
TEST_F(CmykPage, MupdfDrawsItInItsBox) {
  CommandResult r = RunCommand(TOXPS_XPSHOST " convert " + Q("doc.xps") + " " + Q("cmyk.jpg"));
  ASSERT_EQ(r.status, 0) << r.err;
  Raster drawn;
  ASSERT_TRUE(DrawWithMupdf(dir / "doc.xps", 1, dir.path(), drawn));
  JpegSpec spec = Cmyk();
  ExpectFramedPicture(drawn, spec.width, spec.height, "mutool");
  Box box = InkBox(drawn);
  const unsigned char *middle = drawn.At((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  EXPECT_LE(ColourDistance(middle, kInsideDrawn), 12)
      << int(middle[0]) << "," << int(middle[1]) << "," << int(middle[2]);
}

}  // namespace
