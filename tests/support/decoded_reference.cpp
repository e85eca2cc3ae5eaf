/*
 * Decodes a picture with the program's own decoders and with ImageMagick or Pillow, and brings
 * every result to rows of RGBA at 16 bits a channel, so that they can be compared number for
 * number. DecodeFile gives the picture that Rgba16 widens; the two reference functions run a
 * command and hand its size text and raw bytes to ParseRgba16. Failures are recorded as gtest
 * expectations and do not stop the calling test.
 */
#include "decoded_reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "pictures/decode_support.h"
#include "run_command.h"

namespace {

// A scale of 1 means two bytes a channel, high byte first; any other value means one byte, widened
// below. A 3x2 picture thus needs 48 or 24 bytes, and any other length gives an empty result.
ReferencePixels ParseRgba16(const std::string &size, const std::string &bytes, int scale) {
  ReferencePixels r;
  std::istringstream in(size);
  in >> r.width >> r.height;
  size_t count = size_t(r.width) * r.height * 4;
  size_t each = scale == 1 ? 2 : 1;
  EXPECT_EQ(bytes.size(), count * each) << "the reference's pixels";
  if (bytes.size() != count * each) return ReferencePixels();
  r.rgba.resize(count);
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
  for (size_t i = 0; i < count; i++)
    r.rgba[i] = each == 2 ? uint16_t(b[2 * i] << 8 | b[2 * i + 1]) : uint16_t(b[i] * 257);
  return r;
}

}  // namespace

// ASSERT_EQ leaves only this function, so a caller goes on after a failed command unless it checks
// for the failure itself.
void MustRun(const std::string &command) {
  CommandResult r = RunCommand(command);
  ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
}

DecodeOutcome DecodeFile(const std::string &path, const DecodeLimits &limits) {
  DecodeOutcome out;
  FILE *file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return out;
  unsigned char head[kSniffBytes];
  size_t n = std::fread(head, 1, sizeof head, file);
  std::fseek(file, 0, SEEK_END);
  uint64_t size = uint64_t(std::ftell(file));
  const PictureDecoder *decoder = FindDecoder(head, n);
  EXPECT_TRUE(decoder && decoder->decode) << path << ": no decoder";
  if (decoder && decoder->decode) {
    DecodedFacts facts;
    std::string factsReason;
    // Measuring the size left the file at its end, and readFacts moves it again, hence a rewind
    // before each reader.
    std::rewind(file);
    bool factsOk = decoder->readFacts(file, size, &facts, &factsReason);
    std::rewind(file);
    out.ok = decoder->decode(file, size, limits, &out.picture, &out.reason);
    if (out.ok) {
      EXPECT_EQ(out.picture.facts.kind, decoder->kind);
      const DecodedFacts &f = out.picture.facts;
      // Judged only once decode succeeds: a file that decode refuses may fail in readFacts too.
      EXPECT_TRUE(factsOk) << factsReason;
      EXPECT_TRUE(FactsAgree(facts, f)) << path << ": readFacts and decode differ";
      EXPECT_EQ(out.picture.stride, RowBytes(f.width, f.layout, f.bitDepth));
      EXPECT_EQ(out.picture.samples.size(), out.picture.stride * f.height);
      if (f.layout == SampleLayout::kPalette) {
        EXPECT_TRUE(out.picture.palette.size() % 3 == 0 && !out.picture.palette.empty() &&
                    out.picture.palette.size() <= 768);
        EXPECT_LE(out.picture.paletteAlpha.size(), out.picture.palette.size() / 3);
      }
    }
  }
  std::fclose(file);
  return out;
}

std::vector<uint16_t> Rgba16(const DecodedPicture &p) {
  const DecodedFacts &f = p.facts;
  std::vector<uint16_t> out;
  int channels = ChannelCount(f.layout), bits = f.bitDepth;
  // 65535 divides evenly by top at depths 1, 2, 4, 8 and 16, so full scale stays exact: at 2 bits
  // top is 3, the factor 21845, and 3 becomes 65535.
  uint32_t top = (1u << bits) - 1, factor = 65535 / top;
  for (uint32_t y = 0; y < f.height; y++) {
    const unsigned char *row = p.samples.data() + size_t(y) * p.stride;
    for (uint32_t x = 0; x < f.width; x++) {
      uint32_t s[4];
      // Read here, not through the decoders' own GetSample, so that a bit
      // order wrong in both would show.
      for (int c = 0; c < channels; c++) {
        size_t i = size_t(x) * channels + c;
        if (bits == 16) s[c] = uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
        else if (bits == 8) s[c] = row[i];
        else s[c] = (row[i * bits / 8] >> (8 - bits - int(i * bits % 8))) & top;
      }
      uint16_t px[4];
      switch (f.layout) {
        case SampleLayout::kGray:
          px[0] = px[1] = px[2] = uint16_t(s[0] * factor), px[3] = 65535; break;
        case SampleLayout::kGrayAlpha:
          px[0] = px[1] = px[2] = uint16_t(s[0] * factor), px[3] = uint16_t(s[1] * factor); break;
        case SampleLayout::kPalette: {
          // An index is used unscaled. Entries past the end of paletteAlpha are opaque.
          size_t e = s[0];
          bool in = e * 3 + 2 < p.palette.size();
          for (int c = 0; c < 3; c++) px[c] = in ? uint16_t(p.palette[e * 3 + c] * 257) : 0;
          px[3] = e < p.paletteAlpha.size() ? uint16_t(p.paletteAlpha[e] * 257) : 65535;
          EXPECT_TRUE(in) << "index " << e << " past the palette";
          break;
        }
        default:
          for (int c = 0; c < 4; c++)
            px[c] = c < channels ? uint16_t(s[c] * factor) : 65535;
      }
      out.insert(out.end(), px, px + 4);
    }
  }
  return out;
}

ReferencePixels MagickPixels(const std::string &path) {
  // The [0] takes the first frame only; quoting keeps the shell from reading it as a pattern.
  std::string frame = ShellQuote(path + "[0]");
  CommandResult size = RunCommand("identify -format '%w %h' " + frame);
  CommandResult pixels = RunCommand("convert " + frame + " -depth 16 -endian MSB rgba:-");
  EXPECT_EQ(size.status, 0) << size.err;
  EXPECT_EQ(pixels.status, 0) << pixels.err;
  return ParseRgba16(size.out, pixels.out, 1);
}

ReferencePixels PillowPixels(const std::string &path) {
  // The flush puts the size line ahead of the pixels, which go to the underlying buffer directly.
  std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.seek(0)\n"
      "im = im.convert('RGBA')\nsys.stdout.write('%d %d\\n' % im.size)\nsys.stdout.flush()\n"
      "sys.stdout.buffer.write(im.tobytes())\n";
  CommandResult r = RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path));
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the first newline divides the output, since pixel bytes may hold that value too.
  size_t line = r.out.find('\n');
  if (line == std::string::npos) return ReferencePixels();
  return ParseRgba16(r.out.substr(0, line), r.out.substr(line + 1), 257);
}
