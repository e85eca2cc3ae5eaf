/*
 * Builds JPEG files in memory from a JpegSpec, and the bodies of the metadata segments that go
 * into them. MakeJpeg takes the caller's samples or draws them, builds the Exif body if one is
 * asked for, and passes plain pointers to Encode, which drives libjpeg. A libjpeg error jumps back
 * into Encode and comes out as a failed check and an empty string. The segment makers write their
 * bytes by hand, so their offsets and lengths must agree with what they append.
 */
#include "jpeg_fixture.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

namespace {

// ---- pictures

void PutSample(std::vector<unsigned char> &pixels, const JpegSpec &s, int x, int y,
               const unsigned char *colour) {
  size_t at = (size_t(y) * s.width + x) * s.components;
  for (int c = 0; c < s.components; c++) pixels[at + c] = colour[c];
}

// With a width of 40 and a frame of 4, columns 0 to 3 and 36 to 39 belong to the frame. A frame at
// least half as wide as the picture covers it all.
bool InFrame(const JpegSpec &s, int x, int y) {
  int w = s.frameWidth;
  return x < w || y < w || x >= s.width - w || y >= s.height - w;
}

// Dividing by the side less one makes the last pixel reach 255: at width 40, x = 39 gives 39 * 255
// / 39. A side of one pixel would divide by zero, so its ramp stays at 0.
void Ramp(const JpegSpec &s, int x, int y, unsigned char *colour) {
  int across = s.width > 1 ? x * 255 / (s.width - 1) : 0;
  int down = s.height > 1 ? y * 255 / (s.height - 1) : 0;
  unsigned char ramps[4] = {(unsigned char)across, (unsigned char)down,
                            (unsigned char)(255 - across), (unsigned char)((across + down) / 2)};
  for (int c = 0; c < 4; c++) colour[c] = ramps[c];
}

// Gives 0 for a size or component count out of range, before a negative number could turn into a
// huge size_t.
size_t SampleCount(const JpegSpec &s) {
  if (s.width <= 0 || s.height <= 0 || s.components < 1 || s.components > 4) return 0;
  return size_t(s.width) * size_t(s.height) * size_t(s.components);
}

// Nothing for settings libjpeg will refuse anyway.
std::vector<unsigned char> Draw(const JpegSpec &s) {
  std::vector<unsigned char> pixels(SampleCount(s));
  if (pixels.empty()) return pixels;
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) {
      unsigned char ramp[4];
      Ramp(s, x, y, ramp);
      const unsigned char *colour = s.fill;
      if (s.content == JpegContent::kFramed && InFrame(s, x, y)) colour = s.frame;
      if (s.content == JpegContent::kGradient) colour = ramp;
      PutSample(pixels, s, x, y, colour);
    }
  return pixels;
}

// ---- Exif

void Put16(std::string &out, uint32_t v, bool bigEndian) {
  unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
  if (!bigEndian) std::swap(b[0], b[1]);
  out.append(reinterpret_cast<char *>(b), 2);
}

// The halves are ordered here and the bytes within each by Put16: 0x00010002 becomes 00 01 00 02
// big-endian and 02 00 01 00 little-endian.
void Put32(std::string &out, uint32_t v, bool bigEndian) {
  Put16(out, bigEndian ? v >> 16 : v & 0xFFFF, bigEndian);
  Put16(out, bigEndian ? v & 0xFFFF : v >> 16, bigEndian);
}

// Writes the 12 bytes of one IFD entry. For type 5, a rational, the value is the offset of its
// data, since eight bytes do not fit in the field.
void PutEntry(std::string &out, uint16_t tag, uint16_t type, uint32_t value, bool big) {
  Put16(out, tag, big);
  Put16(out, type, big);
  Put32(out, 1, big);  // count
  if (type == 3) {     // a SHORT sits left-justified in the value field
    Put16(out, value, big);
    Put16(out, 0, big);
  } else {
    Put32(out, value, big);
  }
}

// ---- libjpeg

struct EncodeTrap {
  jpeg_error_mgr manager;  // first: libjpeg only hands back this pointer
  jmp_buf recovery;
};

// libjpeg expects this handler not to return. The cast finds the jump buffer because the manager
// is the first member of EncodeTrap.
void EncodeErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<EncodeTrap *>(cinfo->err)->recovery, 1);
}

J_COLOR_SPACE ColourSpace(int components) {
  if (components == 1) return JCS_GRAYSCALE;
  if (components == 2) return JCS_UNKNOWN;
  return components == 4 ? JCS_CMYK : JCS_RGB;
}

// The order matters: jpeg_set_defaults needs the input colour space and resets the scan script and
// density fields, so the spec's own choices come after it.
void SetUp(j_compress_ptr cinfo, const JpegSpec &s) {
  cinfo->image_width = JDIMENSION(s.width);
  cinfo->image_height = JDIMENSION(s.height);
  cinfo->input_components = s.components;
  cinfo->in_color_space = ColourSpace(s.components);
  jpeg_set_defaults(cinfo);  // picks the stored model and its APP0/APP14
  jpeg_set_quality(cinfo, s.quality, TRUE);
  if (s.progressive) jpeg_simple_progression(cinfo);
  // Sequential, one scan a component: what libjpeg's own scan script gives
  // for the first component alone, then the others together.
  static const jpeg_scan_info kSeparate[2] = {{1, {0}, 0, 63, 0, 0}, {2, {1, 2}, 0, 63, 0, 0}};
  if (s.separateScans && s.components == 3) {
    // Replaces a progressive script set above, so separateScans wins when both are asked for.
    // libjpeg keeps the pointer, hence the static table.
    cinfo->scan_info = kSeparate;
    cinfo->num_scans = 2;
  }
  cinfo->write_JFIF_header = s.jfif ? TRUE : FALSE;
  cinfo->density_unit = UINT8(s.jfifUnit);
  cinfo->X_density = UINT16(s.jfifX);
  cinfo->Y_density = UINT16(s.jfifY);
}

void WriteRows(j_compress_ptr cinfo, const JpegSpec &s, const unsigned char *pixels) {
  size_t stride = size_t(s.width) * s.components;
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
}

void WriteSegment(j_compress_ptr cinfo, int marker, const std::string &body) {
  jpeg_write_marker(cinfo, marker, reinterpret_cast<const JOCTET *>(body.data()),
                    unsigned(body.size()));
}

// No object with a destructor in this frame: libjpeg's errors leave by longjmp.
bool Encode(const JpegSpec &s, const unsigned char *pixels, const std::string &app1,
            unsigned char **out, unsigned long *size) {
  jpeg_compress_struct cinfo;
  EncodeTrap trap;
  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = EncodeErrorExit;
  // Armed before the first call that can fail; an error in a later one lands here with a nonzero
  // value.
  if (setjmp(trap.recovery)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  SetUp(&cinfo, s);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are accepted only between jpeg_start_compress and the first row.
  for (const JpegSegment &segment : s.segments) WriteSegment(&cinfo, segment.marker, segment.body);
  if (!app1.empty()) WriteSegment(&cinfo, JPEG_APP0 + 1, app1);
  WriteRows(&cinfo, s, pixels);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::string MakeExifSegment(const ExifSpec &e) {
  const bool big = e.bigEndian;
  // Offsets count from the byte order mark, not from "Exif". With the default three entries the
  // IFD takes 2 + 36 + 4 = 42 bytes, so from offset 8 the rationals start at 50. With valuesFirst
  // their 16 bytes sit at 8 and the IFD at 24.
  const uint32_t entries = 2 + (e.unit ? 1 : 0) + (e.orientation ? 1 : 0);
  const uint32_t ifdSize = 2 + entries * 12 + 4;
  const uint32_t ifd = e.valuesFirst ? 8 + 16 : 8;
  const uint32_t values = e.valuesFirst ? 8 : 8 + ifdSize;
  std::string rationals;
  for (uint32_t v : {e.xNum, e.xDen, e.yNum, e.yDen}) Put32(rationals, v, big);
  // The explicit length keeps the two NUL bytes, at which a plain literal would end.
  std::string out("Exif\0\0", 6);
  out += big ? "MM" : "II";
  Put16(out, 42, big);
  Put32(out, ifd, big);
  if (e.valuesFirst) out += rationals;
  Put16(out, entries, big);
  if (e.orientation) PutEntry(out, 0x0112, 3, *e.orientation, big);
  PutEntry(out, 0x011A, 5, values, big);
  // The Y rational follows the X one, whose numerator and denominator take 8 bytes.
  PutEntry(out, 0x011B, 5, values + 8, big);
  if (e.unit) PutEntry(out, 0x0128, 3, e.unit, big);
  Put32(out, 0, big);  // no further IFD
  if (!e.valuesFirst) out += rationals;
  return out;
}

std::string MakeXmpSegment() {
  return std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
}

std::string MakePhotoshopSegment(uint16_t xdpi, uint16_t ydpi) {
  std::string out("Photoshop 3.0\0" "8BIM\x03\xED\0\0", 22);
  // The resource's data length: two resolutions of 4 + 2 + 2 bytes each.
  Put32(out, 16, true);
  for (uint16_t dpi : {xdpi, ydpi}) {
    // Widened before the shift: 300 becomes 0x012C0000.
    Put32(out, uint32_t(dpi) << 16, true);  // 16.16 fixed point
    Put16(out, 1, true);                    // shown in pixels per inch
    Put16(out, 1, true);                    // lengths in inches
  }
  return out;
}

std::string MakeJpeg(const JpegSpec &spec) {
  size_t samples = SampleCount(spec);
  // Checked before encoding, since WriteRows trusts the count and would read past a short buffer.
  // A 2 x 2 colour picture needs 12 samples.
  if (!spec.pixels.empty() && spec.pixels.size() != samples) {
    ADD_FAILURE() << "JpegSpec.pixels holds " << spec.pixels.size() << " samples, not " << samples;
    return std::string();
  }
  std::vector<unsigned char> drawn = spec.pixels.empty() ? Draw(spec) : spec.pixels;
  std::string app1 = spec.exif ? MakeExifSegment(*spec.exif) : std::string();
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  bool ok = Encode(spec, drawn.data(), app1, &buffer, &size);
  std::string bytes = ok ? std::string(reinterpret_cast<char *>(buffer), size) : std::string();
  // jpeg_mem_dest allocates the buffer with malloc and leaves it to the caller.
  free(buffer);
  if (!ok) ADD_FAILURE() << "libjpeg refused the JpegSpec";
  return bytes;
}

// Tags 5 to 8 swap the axes, so the stored picture is H wide and W high. For W = 40, H = 30 and
// tag 6, upright (0, 0) is stored at (0, 39) and (39, 29) at (29, 0).
void StoredAt(int tag, int W, int H, int u, int v, int *sx, int *sy) {
  switch (tag) {
    case 2: *sx = W - 1 - u, *sy = v; break;          // top, right
    case 3: *sx = W - 1 - u, *sy = H - 1 - v; break;  // bottom, right
    case 4: *sx = u, *sy = H - 1 - v; break;          // bottom, left
    case 5: *sx = v, *sy = u; break;                  // left, top
    case 6: *sx = v, *sy = W - 1 - u; break;          // right, top
    case 7: *sx = H - 1 - v, *sy = W - 1 - u; break;  // right, bottom
    case 8: *sx = H - 1 - v, *sy = u; break;          // left, bottom
    default: *sx = u, *sy = v;                        // top, left
  }
}
