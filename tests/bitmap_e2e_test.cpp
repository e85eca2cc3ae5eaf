// End to end: the same bitmap script in xpshost and in the stock interpreters
// with the bitmap module. TOXPS_HOST_WRAPPER, when set, is put before the
// xpshost command (the memcheck run sets it to valgrind).
#include <gtest/gtest.h>

#include <cstdlib>

#include "files.h"
#include "jpeg_fixture.h"
#include "png_fixture.h"
#include "run_command.h"

namespace {

PngSpec Scan() {
  PngSpec spec;  // 3 x 2 RGB
  spec.pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
  spec.pixelsPerMetre = 11811;  // 300 dpi
  return spec;
}

void WritePictures(const ScratchDir &dir) {
  std::string scan = MakePng(Scan());
  PngSpec changed = Scan();
  changed.pixels[0] ^= 1;
  JpegSpec gray;
  gray.components = 1;
  WriteFileBytes(dir / "scan.png", scan);
  WriteFileBytes(dir / "scan-copy.png", scan);
  WriteFileBytes(dir / "scan-changed.png", MakePng(changed));
  WriteFileBytes(dir / "gray.jpg", MakeJpeg(gray));
}

TEST(BitmapHost, EveryHostRunsTheBitmapScript) {
  ScratchDir dir;
  WritePictures(dir);
  const char *wrapper = std::getenv("TOXPS_HOST_WRAPPER");
  const std::string host = std::string(wrapper ? wrapper : "") + " " + TOXPS_XPSHOST;
  const std::string module = ShellQuote(TOXPS_BITMAP_MODULE);
  const std::string expected =
      "size\t3\t2\t12\t24\t4\t300\ttrue\n"
      "colour\t160\t170\t180\n"
      "copy\ttrue\tchanged\tfalse\n"
      "gray\ttrue\n"
      "missing\tnil\t" + dir.path() + "/missing.png: No such file or directory\n"
      "text\ttrue\tLBitmapData\n"
      "deleted\tnil\n"
      "calls\tError in function GetColor - No image\n";
  const struct {
    const char *name;
    std::string command;
  } hosts[] = {{"xpshost", host}, {"lua5.1", "lua5.1"}, {"luajit", "luajit"}};
  for (const auto &h : hosts) {
    std::string args = ShellQuote(dir.path()) + (h.command == host ? "" : " " + module);
    CommandResult r = RunCommand(h.command + " " + ShellQuote(TOXPS_BITMAP_SCRIPT) + " " + args);
    EXPECT_EQ(r.status, 0) << h.name << ": " << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos) << h.name << ":\n" << r.out << r.err;
  }
}

}  // namespace
