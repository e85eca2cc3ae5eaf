// Pictures XPS cannot hold as they are, as the document stores them: the
// PNG writer's files against ImageMagick's reading of them, and whole
// documents whose PNG parts must hold exactly the samples of their sources
// (TIFF kinds no reader draws, PNM), laid out at the resolution the readers
// will read, made the same on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoded_reference.h"
#include "files.h"
#include "package_reader.h"
#include "pictures/decoded_part.h"
#include "pictures/png_encode.h"
#include "pictures/tiff_encode.h"
#include "writer/writer.h"

namespace {

DecodedPicture Noise(SampleLayout layout, int depth, uint32_t width, uint32_t height, unsigned seed) {
  DecodedPicture p;
  p.facts.layout = layout;
  p.facts.bitDepth = depth;
  p.facts.width = width;
  p.facts.height = height;
  int channels = layout == SampleLayout::kGray || layout == SampleLayout::kPalette ? 1
                 : layout == SampleLayout::kGrayAlpha                            ? 2
                 : layout == SampleLayout::kRgb                                  ? 3
                                                                                 : 4;
  p.stride = (size_t(width) * channels * depth + 7) / 8 + 3;  // rows with bytes to spare
  p.samples.resize(p.stride * height);
  std::srand(seed);
  for (unsigned char &b : p.samples) b = (unsigned char)(std::rand() >> 4);
  if (layout == SampleLayout::kPalette) {
    for (int i = 0; i < (1 << depth); i++) p.palette.insert(p.palette.end(), {(unsigned char)(i * 7), (unsigned char)(255 - i), (unsigned char)(i * 3)});
    p.paletteAlpha = {0, 128, 255, 9};
    p.paletteAlpha.resize(std::min<size_t>(4, p.palette.size() / 3));
  }
  return p;
}

TEST(PngEncoder, EveryLayoutAndDepthReadsBackAsItsSamples) {
  struct Case {
    SampleLayout layout;
    int depth;
  } cases[] = {
      {SampleLayout::kGray, 1},      {SampleLayout::kGray, 2},      {SampleLayout::kGray, 4},
      {SampleLayout::kGray, 8},      {SampleLayout::kGray, 16},     {SampleLayout::kGrayAlpha, 8},
      {SampleLayout::kGrayAlpha, 16}, {SampleLayout::kRgb, 8},      {SampleLayout::kRgb, 16},
      {SampleLayout::kRgba, 8},      {SampleLayout::kRgba, 16},     {SampleLayout::kPalette, 1},
      {SampleLayout::kPalette, 2},   {SampleLayout::kPalette, 4},   {SampleLayout::kPalette, 8},
  };
  ScratchDir dir;
  unsigned seed = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.layout) << ", " << c.depth << " bits");
    DecodedPicture p = Noise(c.layout, c.depth, 37, 11, seed++);
    // Samples past the palette's end would be no PNG: keep indexes inside it.
    if (c.layout == SampleLayout::kPalette && c.depth == 8)
      for (unsigned char &b : p.samples) b = (unsigned char)(b % (p.palette.size() / 3));
    std::string png, reason;
    ASSERT_TRUE(EncodePng(p, &png, &reason)) << reason;
    WriteFileBytes(dir / "p.png", png);
    ReferencePixels ref = MagickPixels(dir / "p.png");
    ASSERT_EQ(ref.width, 37u);
    ASSERT_EQ(ref.height, 11u);
    EXPECT_TRUE(ref.rgba == Rgba16(p)) << "the samples differ from ImageMagick's";
  }
}

TEST(PngEncoder, ResolutionIsWhatBothReadersReadBack) {
  struct Case {
    uint32_t xdpi, xPerMetre;
    int32_t mupdf;  // MuPDF's reading of the pHYs written
  } cases[] = {{300, 0, 300}, {72, 0, 72}, {96, 0, 96}, {1200, 0, 1200}, {0, 3780, 96}, {0, 11811, 300}};
  for (const Case &c : cases) {
    DecodedFacts f;
    f.width = f.height = 10;
    f.xdpi = f.ydpi = c.xdpi;
    f.xPerMetre = f.yPerMetre = c.xPerMetre;
    uint32_t x, y;
    PngPixelsPerMetre(f, &x, &y);
    EXPECT_EQ(PhysDpi(x), c.mupdf) << c.xdpi;
    if (c.xdpi > 0) {
      EXPECT_LT(std::abs(x * 0.0254 - c.xdpi), 0.02) << "libgxps's exact product";
    }
    ImageHeader h;
    std::string reason;
    ASSERT_TRUE(StoredHeader(f, &h, &reason));
    EXPECT_EQ(h.xdpi, c.mupdf);
    EXPECT_EQ(h.ydpi, c.mupdf);
  }
  DecodedFacts none;
  none.width = none.height = 1;
  uint32_t x, y;
  PngPixelsPerMetre(none, &x, &y);
  EXPECT_EQ(x, 0u) << "no resolution, no pHYs";
}

TEST(CmykTiffEncoder, LibtiffReadsBackTheSamples) {
  ScratchDir dir;
  {
    const int depth = 8;
    // Rows of runs and of noise: the LZW coder's table fills and starts again.
    DecodedPicture p = Noise(SampleLayout::kCmyk, depth, 300, 90, 5);
    for (size_t i = 0; i < p.samples.size() / 3; i++) p.samples[i] = (unsigned char)(i / 97);
    p.facts.xdpi = p.facts.ydpi = 200;
    std::string tif, reason;
    ASSERT_TRUE(EncodeCmykTiff(p, &tif, &reason)) << reason;
    WriteFileBytes(dir / "c.tif", tif);
    MustRun("tiffinfo " + dir / "c.tif" + " | grep -q 'Resolution: 200, 200 pixels/inch'");
    // tiffcp decodes the LZW strips; the raw samples must be ours.
    MustRun("tiffcp -c none " + dir / "c.tif" + " " + dir / "raw.tif");
    MustRun("tiffdump " + dir / "raw.tif" + " > /dev/null");
    std::string raw = ReadFileBytes(dir / "raw.tif");
    std::string expected;
    size_t row = size_t(p.facts.width) * 4 * size_t(depth) / 8;
    for (uint32_t y = 0; y < p.facts.height; y++)
      expected.append(reinterpret_cast<const char *>(p.samples.data() + y * p.stride), row);
    EXPECT_NE(raw.find(expected), std::string::npos) << "tiffcp's uncompressed strips hold other samples";
  }
  // 16-bit CMYK has no form both readers draw: refused from its facts.
  DecodedFacts f16;
  f16.kind = SourceKind::kTiff;
  f16.width = f16.height = 4;
  f16.layout = SampleLayout::kCmyk;
  f16.bitDepth = 16;
  ImageHeader h;
  std::string reason;
  EXPECT_FALSE(StoredHeader(f16, &h, &reason));
  EXPECT_NE(reason.find("16-bit CMYK samples"), std::string::npos) << reason;
}

// Documents: each page's PNG part against ImageMagick's reading of its source.
struct Source {
  const char *name, *command;  // made in the folder from src.tif (RGB) and gray.tif
  bool exact;                  // samples kept; else converted (L*a*b*)
};

void CheckDocument(const ScratchDir &dir, const std::vector<Source> &sources, int threads, std::string *bytes) {
  SourceList paths;
  for (const Source &s : sources) paths.push_back(dir / s.name);
  XpsContext context;
  context.threads = threads;
  XpsError error;
  ASSERT_TRUE(WriteXpsPackage(dir / "d.xps", paths, XpsOptions(), context, &error)) << error.Text();
  std::vector<PackageEntry> e = ReadPackage(dir / "d.xps");
  for (size_t i = 0; i < sources.size(); i++) {
    SCOPED_TRACE(sources[i].name);
    std::string part = EntryData(e, "Documents/1/Resources/Images/" + std::to_string(i + 1) + ".PNG");
    ASSERT_FALSE(part.empty()) << "no PNG part";
    WriteFileBytes(dir / "part.png", part);
    ReferencePixels ours = MagickPixels(dir / "part.png"), theirs = MagickPixels(paths[i]);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    if (sources[i].exact) {
      EXPECT_TRUE(ours.rgba == theirs.rgba) << "samples differ";
    }
  }
  *bytes = ReadFileBytes(dir / "d.xps");
}

TEST(DecodedDocument, PagesNoReaderDrawsHoldTheirSourcesSamplesOnAnyThreads) {
  ScratchDir dir;
  MustRun("cd " + dir.path() +
          " && convert -seed 3 -size 41x29 plasma: -depth 8 -compress none src.tif"
          " && convert src.tif -colorspace gray -depth 16 gray.tif"
          " && convert src.tif -alpha set -channel A -evaluate set 40% +channel -depth 16 rgba16.tif");
  const std::vector<Source> sources = {
      {"tiled.tif", "tiffcp -t -w 16 -l 16 gray.tif tiled.tif", true},  // 16-bit: not drawn as it is
      {"planes.tif", "tiffcp -p separate -c lzw src.tif planes.tif", true},
      {"pred16.tif", "tiffcp -c lzw:2 gray.tif pred16.tif", true},
      {"zstd.tif", "tiffcp -c zstd src.tif zstd.tif", true},
      {"rgba16.tif", "tiffcp -c zip rgba16.tif rgba16z.tif && mv rgba16z.tif rgba16.tif", true},
      {"fill2.tif", "convert src.tif -colorspace gray -depth 4 g4.tif && tiffcp -f lsb2msb g4.tif fill2.tif", true},
      {"lab.tif", "convert src.tif -colorspace Lab lab.tif", false},
      {"gray.pgm", "convert gray.tif gray.pgm", true},
  };
  for (const Source &s : sources) MustRun("cd " + dir.path() + " && " + s.command);
  std::string one, many;
  CheckDocument(dir, sources, 0, &one);
  CheckDocument(dir, sources, 4, &many);
  EXPECT_TRUE(one == many) << "the document differs with the threads";
}

// CMYK samples, which PNG cannot hold, become a stripped LZW CMYK TIFF part
// of the same samples.
TEST(DecodedDocument, CmykSamplesBecomeAnLzwTiffOfTheSameSamples) {
  ScratchDir dir;
  MustRun("cd " + dir.path() +
          " && convert -seed 5 -size 45x31 plasma: -alpha off -colorspace CMYK -depth 8 -compress none c.tif"
          " && tiffcp -t -w 16 -l 16 c.tif tiled.tif");
  XpsError error;
  ASSERT_TRUE(WriteXpsPackage(dir / "d.xps", {dir / "tiled.tif"}, XpsOptions(), XpsContext(), &error))
      << error.Text();
  WriteFileBytes(dir / "part.tif", EntryData(ReadPackage(dir / "d.xps"), "Documents/1/Resources/Images/1.TIF"));
  MustRun("tiffinfo " + dir / "part.tif" + " | grep -q 'Compression Scheme: LZW'");
  MustRun("tiffinfo " + dir / "part.tif" + " | grep -q 'Photometric Interpretation: separated'");
  MustRun("tiffcp -c none " + dir / "part.tif" + " " + dir / "plain.tif");
  MustRun("tiffcp -s -c none " + dir / "tiled.tif" + " " + dir / "source.tif");
  // The uncompressed strips of both hold the same samples.
  ReferencePixels ours = MagickPixels(dir / "plain.tif"), theirs = MagickPixels(dir / "source.tif");
  EXPECT_EQ(ours.width, 45u);
  EXPECT_TRUE(ours.rgba == theirs.rgba);
}

TEST(DecodedDocument, AFileChangedSinceThePlanFailsItsPageAndLeavesNothing) {
  ScratchDir dir;
  MustRun("cd " + dir.path() + " && convert -size 20x10 gradient: -depth 8 a.pgm && convert -size 20x11 gradient: -depth 8 b.pgm");
  struct Events : XpsEvents {
    std::string swap, with;
    void Planned(size_t done, size_t total, const std::string &) override {
      if (done == total) WriteFileBytes(swap, ReadFileBytes(with));
    }
  } events;
  events.swap = dir / "a.pgm";
  events.with = dir / "b.pgm";
  XpsContext context;
  context.events = &events;
  XpsError error;
  EXPECT_FALSE(WriteXpsPackage(dir / "d.xps", {dir / "a.pgm"}, XpsOptions(), context, &error));
  EXPECT_NE(error.reason.find("changed since it was read"), std::string::npos) << error.Text();
  EXPECT_EQ(ListFolder(dir.path()).size(), 2u) << "nothing beside the sources";
}

// A tiled page (of 16-bit gray, which no reader draws as it is) claiming
// 65000 x 65000 pixels, every tile the same few bytes:
// refused from its header, before a sample is decoded or a byte written.
TEST(DecodedDocument, AHugeTiledPageIsRefusedFromItsHeader) {
  ScratchDir dir;
  WriteFileBytes(dir / "make.py", R"(import struct, sys, zlib
W = H = 65000; T = 256; n = ((W + T - 1) // T) ** 2; tile = zlib.compress(bytes(2 * T * T))
tile += b'\0' * (len(tile) % 2); offs = 8 + len(tile); ifd = offs + 8 * n
tags = [(256, 4, 1, W), (257, 4, 1, H), (258, 3, 1, 16), (259, 3, 1, 8), (262, 3, 1, 1),
        (277, 3, 1, 1), (322, 3, 1, T), (323, 3, 1, T), (324, 4, n, offs), (325, 4, n, offs + 4 * n)]
b = b'II*\0' + struct.pack('<I', ifd) + tile + struct.pack('<I', 8) * n + struct.pack('<I', len(tile)) * n
b += struct.pack('<H', len(tags)) + b''.join(struct.pack('<HHII', *t) for t in tags) + b'\0' * 4
open(sys.argv[1], 'wb').write(b)
)");
  MustRun("/usr/bin/python3 " + dir / "make.py" + " " + dir / "bomb.tif");
  XpsError error;
  EXPECT_FALSE(WriteXpsPackage(dir / "d.xps", {dir / "bomb.tif"}, XpsOptions(), XpsContext(), &error));
  EXPECT_EQ(error.reason, "TIFF page 1: TIFF picture of 65000 x 65000 pixels, past the size limit");
  EXPECT_EQ(ListFolder(dir.path()).size(), 2u) << "nothing beside the source and its maker";
}

}  // namespace
