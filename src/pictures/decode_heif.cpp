// HEIC/HEIF and AVIF through libheif, which decodes both (HEVC through
// libde265, AV1 through dav1d or libaom).
//
// The page is the primary image, grids and tiles assembled by libheif. A
// file of several top-level images counts them as frames: the page is the
// primary one, and the rest are left out as an animation's are.
//
// Orientation: the primary item's `irot` and `imir` properties, in the
// order its `ipma` lists them, become the Exif orientation that turns the
// page (libheif 1.15 does not report them, so the item's properties are read
// here), and the pixels are decoded unturned (ignore_transformations). An
// item that is also cropped (`clap`) is decoded with every transformation
// applied by libheif, as a crop of turned pixels cannot be told as an
// orientation of a crop; its orientation is then 1. So is an image with
// alpha: libheif 1.15 turns its alpha image even when told not to, and only
// the turned pixels agree. A file's Exif
// orientation is not read: HEIF's own properties take its place.
//
// Samples: 8 bits as they are; 10 and 12 bits as 16-bit samples, widened
// exactly (sample_depth.h), and marked converted, as PNG has no such depth. Alpha from the alpha auxiliary image, which
// libheif joins to the colour; the ICC profile (`colr` of type prof or rICC)
// carried as is; colours given by nclx only are libheif's RGB.
//
// Lossy: always. HEVC and AV1 both have lossless modes, but no box says
// which a file used, and libheif cannot tell; lossless files are rare.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "pictures/codec_library.h"
#include "pictures/decode_support.h"
#include "pictures/sample_depth.h"

namespace {

// libheif's functions this decoder calls, opened on the first HEIC or AVIF
// picture (codec_library.h).
#define HEIF_FUNCTIONS(X)                                                                               \
  X(heif_context_alloc) X(heif_context_free) X(heif_context_set_max_decoding_threads)                   \
  X(heif_context_read_from_reader) X(heif_context_get_primary_image_handle)                             \
  X(heif_context_get_number_of_top_level_images) X(heif_image_handle_has_alpha_channel)                 \
  X(heif_image_handle_get_width) X(heif_image_handle_get_height) X(heif_image_handle_get_luma_bits_per_pixel) \
  X(heif_image_handle_get_color_profile_type) X(heif_image_handle_get_raw_color_profile_size)           \
  X(heif_image_handle_get_raw_color_profile) X(heif_image_handle_release) X(heif_decoding_options_alloc) \
  X(heif_decoding_options_free) X(heif_decode_image) X(heif_image_get_plane_readonly)                   \
  X(heif_image_get_bits_per_pixel_range) X(heif_image_get_width) X(heif_image_get_height)               \
  X(heif_image_release)
TOXPS_CODEC_TABLE(HeifFunctions, HEIF_FUNCTIONS)

const HeifFunctions *Libheif(std::string *reason) {
  static const CodecLibrary<HeifFunctions> library(TOXPS_HEIF_SONAME, "HEIC and AVIF");
  return library.Open(reason);
}

uint32_t Be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// --- Recognising: the ftyp box's brands ---

// Whether the brands the first bytes show name AVIF (avif, avis), else
// HEIF with HEVC or its structural brands (mif1, msf1, heic, ...).
enum class Brand { kNone, kHeic, kAvif };

Brand BrandOf(const unsigned char *head, size_t n) {
  if (n < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return Brand::kNone;
  uint32_t size = Be32(head);
  if (size < 16) return Brand::kNone;
  size_t end = size < n ? size : n;
  bool heif = false;
  for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // the major brand, then the compatible
    uint32_t brand = Be32(head + at);
    if (brand == Fourcc("avif") || brand == Fourcc("avis")) return Brand::kAvif;
    if (brand == Fourcc("heic") || brand == Fourcc("heix") || brand == Fourcc("hevc") ||
        brand == Fourcc("hevx") || brand == Fourcc("heim") || brand == Fourcc("heis") ||
        brand == Fourcc("mif1") || brand == Fourcc("msf1"))
      heif = true;
  }
  return heif ? Brand::kHeic : Brand::kNone;
}

bool RecogniseHeic(const unsigned char *head, size_t n) { return BrandOf(head, n) == Brand::kHeic; }
bool RecogniseAvif(const unsigned char *head, size_t n) { return BrandOf(head, n) == Brand::kAvif; }

// --- The primary item's transformations, from the meta box ---

// Bounds reads in one box's bytes; any read past its end fails the parse.
struct Bytes {
  const unsigned char *p;
  size_t n;
  bool Take(size_t k, const unsigned char **out) {
    if (k > n) return false;
    *out = p;
    p += k;
    n -= k;
    return true;
  }
  bool U8(uint32_t *v) {
    const unsigned char *b;
    if (!Take(1, &b)) return false;
    *v = b[0];
    return true;
  }
  bool U16(uint32_t *v) {
    const unsigned char *b;
    if (!Take(2, &b)) return false;
    *v = uint32_t(b[0] << 8 | b[1]);
    return true;
  }
  bool U32(uint32_t *v) {
    const unsigned char *b;
    if (!Take(4, &b)) return false;
    *v = Be32(b);
    return true;
  }
  // The next child box: its type and body.
  bool Box(uint32_t *type, Bytes *body) {
    uint32_t size;
    if (!U32(&size) || !U32(type)) return false;
    uint64_t length = size;
    if (size == 1) {
      uint32_t hi, lo;
      if (!U32(&hi) || !U32(&lo)) return false;
      length = (uint64_t(hi) << 32 | lo);
      if (length < 16) return false;
      length -= 16;
    } else if (size == 0) {
      length = n;
    } else {
      if (size < 8) return false;
      length -= 8;
    }
    if (length > n) return false;
    const unsigned char *b;
    Take(size_t(length), &b);
    *body = Bytes{b, size_t(length)};
    return true;
  }
};

// A turn as (mirror first, then quarter turns clockwise), and the Exif
// orientation of each.
struct Turn {
  bool mirror = false;  // left and right swapped, before the rotation
  int quarters = 0;     // clockwise
};

int ExifOrientation(const Turn &t) {
  static const int kPlain[4] = {1, 6, 3, 8};
  static const int kMirrored[4] = {2, 7, 4, 5};
  return (t.mirror ? kMirrored : kPlain)[t.quarters & 3];
}

// What the primary item's properties ask.
struct Transforms {
  Turn turn;
  bool cropped = false;
  // A grid or overlay: the canvas its own record gives, which libheif
  // allocates whatever the item's `ispe` says.
  bool derived = false;
  uint32_t canvasWidth = 0, canvasHeight = 0;
  // The largest frame any hvcC's SPS or av1C's sequence header declares.
  uint64_t codedWidth = 0, codedHeight = 0;
  uint32_t primaryType = 0;  // the primary item's type, once found
};

// An unsigned number of `size` bytes (0, 4 or 8; iloc's fields).
bool Sized(Bytes *b, uint32_t size, uint64_t *v) {
  uint32_t hi = 0, lo = 0;
  if (size == 0) return *v = 0, true;
  if (size == 4) return b->U32(&lo) && (*v = lo, true);
  if (size == 8) return b->U32(&hi) && b->U32(&lo) && (*v = uint64_t(hi) << 32 | lo, true);
  return false;
}

// The items of a type, from iinf's infe entries (version 2 and 3).
// Every infe box counts, whatever iinf's count says, as libheif reads them.
std::vector<uint32_t> ItemsOfType(Bytes iinf, uint32_t wanted) {
  std::vector<uint32_t> items;
  uint32_t version, count, t;
  const unsigned char *skip;
  if (!iinf.U8(&version) || !iinf.Take(3, &skip) || !(version == 0 ? iinf.U16(&count) : iinf.U32(&count)))
    return items;
  Bytes infe{nullptr, 0};
  while (iinf.n > 0 && iinf.Box(&t, &infe)) {
    uint32_t v, id, protection, itemType;
    if (t != Fourcc("infe") || !infe.U8(&v) || !infe.Take(3, &skip) || v < 2) continue;
    if (!(v == 2 ? infe.U16(&id) : infe.U32(&id)) || !infe.U16(&protection) || !infe.U32(&itemType)) break;
    if (itemType == wanted) items.push_back(id);
  }
  return items;
}

// The primary item's type, from iinf's infe entries (version 2 and 3).
bool ItemType(Bytes iinf, uint32_t item, uint32_t *type) {
  uint32_t version, count, t;
  const unsigned char *skip;
  if (!iinf.U8(&version) || !iinf.Take(3, &skip) || !(version == 0 ? iinf.U16(&count) : iinf.U32(&count)))
    return false;
  Bytes infe{nullptr, 0};
  while (iinf.n > 0 && iinf.Box(&t, &infe)) {
    uint32_t v, id, protection, itemType;
    if (t != Fourcc("infe") || !infe.U8(&v) || !infe.Take(3, &skip) || v < 2) continue;
    if (!(v == 2 ? infe.U16(&id) : infe.U32(&id)) || !infe.U16(&protection) || !infe.U32(&itemType)) return false;
    if (id == item) return *type = itemType, true;
  }
  return false;
}

// Where the item's data lies, from iloc: its first extent's offset and
// length, and whether the offset is into idat (construction method 1)
// rather than the file (0).
bool ItemExtent(Bytes iloc, uint32_t item, uint64_t *offset, uint64_t *length, bool *inIdat) {
  uint32_t version, sizes, more, count;
  const unsigned char *skip;
  if (!iloc.U8(&version) || !iloc.Take(3, &skip) || !iloc.U8(&sizes) || !iloc.U8(&more) || version > 2 ||
      !(version < 2 ? iloc.U16(&count) : iloc.U32(&count)))
    return false;
  uint32_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
  uint32_t indexSize = version >= 1 ? more & 15 : 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t id, method = 0, reference, extents;
    uint64_t base;
    if (!(version < 2 ? iloc.U16(&id) : iloc.U32(&id))) return false;
    if (version >= 1 && !iloc.U16(&method)) return false;
    if (!iloc.U16(&reference) || !Sized(&iloc, baseSize, &base) || !iloc.U16(&extents)) return false;
    for (uint32_t e = 0; e < extents; e++) {
      uint64_t index, extentOffset, extentLength;
      if (!Sized(&iloc, indexSize, &index) || !Sized(&iloc, offsetSize, &extentOffset) ||
          !Sized(&iloc, lengthSize, &extentLength))
        return false;
      if (id == item && e == 0) {
        if ((method & 15) > 1 || extentOffset > UINT64_MAX - base) return false;
        *offset = base + extentOffset;
        *length = extentLength;
        *inIdat = (method & 15) == 1;
        return true;
      }
    }
  }
  return false;
}

// --- The coded frames' own sizes ---
//
// The HEVC or AV1 decoder allocates the frame its parameter sets declare,
// whatever `ispe` says: a few kilobytes of flat picture can declare
// gigapixels. Every hvcC and av1C property is read for the largest.

// Bits of an RBSP, most significant first; reads past the end give 0 and
// set `over`.
struct Bits {
  std::vector<unsigned char> b;
  size_t at = 0;  // in bits
  bool over = false;
  uint32_t Bit() {
    if (at >= b.size() * 8) return over = true, 0;
    uint32_t v = b[at / 8] >> (7 - at % 8) & 1;
    at++;
    return v;
  }
  uint32_t Read(int n) {
    uint32_t v = 0;
    while (n-- > 0) v = v << 1 | Bit();
    return v;
  }
  void Skip(size_t n) { at += n; }
  uint32_t Golomb() {  // ue(v), up to 31 leading zeros
    int zeros = 0;
    while (!Bit() && !over) {
      if (++zeros > 31) return over = true, 0;
    }
    return uint32_t((uint64_t(1) << zeros) - 1 + Read(zeros));
  }
};

// An HEVC SPS NAL unit's luma size (pic_width/height_in_luma_samples).
bool HevcSpsSize(const unsigned char *nal, size_t n, uint64_t *width, uint64_t *height) {
  Bits r;
  for (size_t i = 2; i < n; i++) {  // past the NAL header, without emulation prevention
    if (i >= 4 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
    r.b.push_back(nal[i]);
  }
  r.Skip(4);
  uint32_t subLayers = r.Read(3);
  r.Skip(1 + 96);  // temporal nesting; the general profile, tier and level
  uint32_t profilePresent = 0, levelPresent = 0;
  for (uint32_t i = 0; i < subLayers; i++) {
    profilePresent |= r.Bit() << i;
    levelPresent |= r.Bit() << i;
  }
  if (subLayers > 0) r.Skip(2 * (8 - subLayers));
  for (uint32_t i = 0; i < subLayers; i++) r.Skip((profilePresent >> i & 1) * 88 + (levelPresent >> i & 1) * 8);
  r.Golomb();  // sps_seq_parameter_set_id
  if (r.Golomb() == 3) r.Skip(1);  // chroma_format_idc, separate_colour_plane_flag
  *width = r.Golomb();
  *height = r.Golomb();
  return !r.over;
}

// hvcC: its arrays of parameter sets; the largest SPS.
bool HevcConfigSize(Bytes c, uint64_t *width, uint64_t *height) {
  const unsigned char *skip;
  uint32_t arrays;
  if (!c.Take(22, &skip) || !c.U8(&arrays)) return false;
  bool found = false;
  for (uint32_t a = 0; a < arrays; a++) {
    uint32_t type, count;
    if (!c.U8(&type) || !c.U16(&count)) return false;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t length;
      const unsigned char *nal;
      if (!c.U16(&length) || !c.Take(length, &nal)) return false;
      uint64_t w, h;
      if ((type & 0x3F) == 33 && HevcSpsSize(nal, length, &w, &h)) {
        found = true;
        if (w * h > *width * *height) *width = w, *height = h;
      }
    }
  }
  return found;
}

// An AV1 sequence header OBU's payload: max_frame_width/height.
bool Av1SequenceSize(const unsigned char *p, size_t n, uint64_t *width, uint64_t *height) {
  Bits r;
  r.b.assign(p, p + n);
  r.Skip(3);  // seq_profile
  r.Skip(1);  // still_picture
  if (r.Bit()) {  // reduced_still_picture_header
    r.Skip(5);
  } else {
    bool decoderModel = false;
    uint32_t delayLength = 0;
    if (r.Bit()) {  // timing_info_present_flag
      r.Skip(64);
      if (r.Bit()) {  // equal_picture_interval: uvlc
        int zeros = 0;
        while (!r.Bit() && !r.over) {
          if (++zeros > 32) return false;
        }
        r.Skip(size_t(zeros));
      }
      decoderModel = r.Bit();
      if (decoderModel) {
        delayLength = r.Read(5) + 1;
        r.Skip(32 + 5 + 5);
      }
    }
    bool initialDelay = r.Bit();
    uint32_t points = r.Read(5) + 1;
    for (uint32_t i = 0; i < points; i++) {
      r.Skip(12);
      if (r.Read(5) > 7) r.Skip(1);  // seq_tier
      if (decoderModel && r.Bit()) r.Skip(2 * size_t(delayLength) + 1);
      if (initialDelay && r.Bit()) r.Skip(4);
    }
  }
  int widthBits = int(r.Read(4)) + 1, heightBits = int(r.Read(4)) + 1;
  *width = uint64_t(r.Read(widthBits)) + 1;
  *height = uint64_t(r.Read(heightBits)) + 1;
  return !r.over;
}

// OBUs up to the sequence header: its frame size.
bool Av1ObusSize(Bytes c, uint64_t *width, uint64_t *height) {
  while (c.n > 0) {
    uint32_t header, extension;
    if (!c.U8(&header)) return false;
    if (header & 4 && !c.U8(&extension)) return false;
    uint64_t size = c.n;
    if (header & 2) {  // obu_has_size_field: leb128
      size = 0;
      for (int i = 0;; i++) {
        uint32_t byte;
        if (i == 8 || !c.U8(&byte)) return false;
        size |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) break;
      }
    }
    const unsigned char *payload;
    if (size > c.n || !c.Take(size_t(size), &payload)) return false;
    if ((header >> 3 & 15) == 1) return Av1SequenceSize(payload, size_t(size), width, height);
  }
  return false;
}

// av1C: four bytes, then configOBUs, which may hold the sequence header.
bool Av1ConfigSize(Bytes c, uint64_t *width, uint64_t *height) {
  const unsigned char *skip;
  return c.Take(4, &skip) && Av1ObusSize(c, width, height);
}

// A grid's or overlay's record: its canvas size.
bool ReadCanvas(const unsigned char *p, size_t n, bool overlay, uint32_t *width, uint32_t *height) {
  Bytes r{p, n};
  uint32_t version, flags, w, h;
  const unsigned char *skip;
  if (!r.U8(&version) || !r.U8(&flags) || !r.Take(overlay ? 8 : 2, &skip)) return false;  // fill values; rows, columns
  bool wide = flags & 1;
  if (!(wide ? r.U32(&w) : r.U16(&w)) || !(wide ? r.U32(&h) : r.U16(&h))) return false;
  *width = w;
  *height = h;
  return true;
}

// meta's children: pitm for the primary item, iprp's ipco for the
// properties in order and its ipma for the item's associations.
bool ParseMeta(FILE *file, uint64_t size, Bytes meta, Transforms *out) {
  const unsigned char *skip;
  if (!meta.Take(4, &skip)) return false;  // version and flags
  uint32_t primary = 0;
  bool havePrimary = false;
  std::vector<uint32_t> types;        // ipco's properties, from index 1
  std::vector<uint32_t> values;       // irot's angle, imir's axis
  std::vector<uint32_t> associated;   // the primary item's property indices, in order
  Bytes ipma{nullptr, 0}, iinf{nullptr, 0}, iloc{nullptr, 0}, idat{nullptr, 0};
  uint32_t type;
  Bytes body{nullptr, 0};
  while (meta.n > 0 && meta.Box(&type, &body)) {
    if (type == Fourcc("pitm")) {
      uint32_t version;
      if (!body.U8(&version) || !body.Take(3, &skip)) return false;
      if (!(version == 0 ? body.U16(&primary) : body.U32(&primary))) return false;
      havePrimary = true;
    } else if (type == Fourcc("iinf")) {
      iinf = body;
    } else if (type == Fourcc("iloc")) {
      iloc = body;
    } else if (type == Fourcc("idat")) {
      idat = body;
    } else if (type == Fourcc("iprp")) {
      Bytes child{nullptr, 0};
      while (body.n > 0 && body.Box(&type, &child)) {
        if (type == Fourcc("ipco")) {
          Bytes property{nullptr, 0};
          while (child.n > 0 && child.Box(&type, &property)) {
            uint64_t w = 0, h = 0;
            if ((type == Fourcc("hvcC") && HevcConfigSize(property, &w, &h)) ||
                (type == Fourcc("av1C") && Av1ConfigSize(property, &w, &h)))
              if (w * h > out->codedWidth * out->codedHeight) out->codedWidth = w, out->codedHeight = h;
            uint32_t value = 0;
            property.U8(&value);
            types.push_back(type);
            values.push_back(value);
          }
        } else if (type == Fourcc("ipma") && ipma.p == nullptr) {
          ipma = child;
        }
      }
    }
  }
  if (!havePrimary || ipma.p == nullptr) return false;
  // An item's first bytes (at most `most`), from idat or the file.
  auto itemStart = [&](uint32_t item, unsigned char *to, size_t most, size_t *n) {
    uint64_t offset = 0, length = 0;
    bool inIdat = false;
    if (!iloc.p || !ItemExtent(iloc, item, &offset, &length, &inIdat)) return false;
    if (inIdat) {
      if (!idat.p || offset > idat.n) return false;
      *n = size_t(std::min<uint64_t>({most, length, idat.n - offset}));
      std::memcpy(to, idat.p + offset, *n);
      return true;
    }
    if (offset >= size) return false;
    *n = size_t(std::min<uint64_t>({most, length, size - offset}));
    return fseeko(file, off_t(offset), SEEK_SET) == 0 && ReadExactly(file, to, *n);
  };
  // Only the kinds of item whose allocations are bounded here: HEVC and AV1
  // images, and grids and overlays of them.
  uint32_t itemType = 0;
  if (!iinf.p || !ItemType(iinf, primary, &itemType)) return false;
  out->primaryType = itemType;
  if (itemType != Fourcc("hvc1") && itemType != Fourcc("av01") && itemType != Fourcc("grid") &&
      itemType != Fourcc("iovl"))
    return false;
  if (itemType == Fourcc("grid") || itemType == Fourcc("iovl")) {
    unsigned char record[32];
    size_t n = 0;
    if (!itemStart(primary, record, sizeof record, &n) ||
        !ReadCanvas(record, n, itemType == Fourcc("iovl"), &out->canvasWidth, &out->canvasHeight))
      return false;
    out->derived = true;
  }
  // AV1 items carry their sequence header in their data, av1C need not.
  if (iinf.p)
    for (uint32_t item : ItemsOfType(iinf, Fourcc("av01"))) {
      unsigned char start[128];
      size_t n = 0;
      uint64_t w = 0, h = 0;
      if (itemStart(item, start, sizeof start, &n) && Av1ObusSize(Bytes{start, n}, &w, &h) &&
          w * h > out->codedWidth * out->codedHeight)
        out->codedWidth = w, out->codedHeight = h;
    }
  uint32_t version, count;
  const unsigned char *flags;
  if (!ipma.U8(&version) || !ipma.Take(3, &flags) || !ipma.U32(&count)) return false;
  bool wide = flags[2] & 1;
  for (uint32_t e = 0; e < count; e++) {
    uint32_t item, n;
    if (!(version < 1 ? ipma.U16(&item) : ipma.U32(&item)) || !ipma.U8(&n)) return false;
    for (uint32_t a = 0; a < n; a++) {
      uint32_t v;
      if (!(wide ? ipma.U16(&v) : ipma.U8(&v))) return false;
      if (item == primary) associated.push_back(v & (wide ? 0x7FFF : 0x7F));
    }
  }
  for (uint32_t index : associated) {
    if (index == 0 || index > types.size()) continue;
    uint32_t t = types[index - 1], v = values[index - 1];
    Turn &turn = out->turn;
    if (t == Fourcc("irot")) {  // anticlockwise quarter turns
      turn.quarters = (turn.quarters - int(v & 3) + 4) & 3;
    } else if (t == Fourcc("imir")) {
      // HEIF's amended meaning, which libheif and phones write: 1 swaps
      // left and right, 0 top and bottom (that swap and a half turn). The
      // first edition's "axis" read the other way.
      turn.quarters = ((v & 1 ? 0 : 2) - turn.quarters + 4) & 3;
      turn.mirror = !turn.mirror;
    } else if (t == Fourcc("clap")) {
      out->cropped = true;
    }
  }
  return true;
}

// The most of a meta box read into memory: a phone's is a few kilobytes.
const uint64_t kMaxMetaBytes = uint64_t(16) << 20;

// Finds the top-level meta box and reads what it asks of the primary item.
// False when the file has none this parser can read; libheif judges the
// file itself.
bool ReadTransforms(FILE *file, uint64_t size, Transforms *out) {
  FileBox box;
  for (uint64_t at = 0; ReadFileBox(file, at, size, &box); at = box.end) {
    if (Be32(box.type) == Fourcc("meta")) {
      if (box.end - box.body > kMaxMetaBytes) return false;
      std::vector<unsigned char> body(size_t(box.end - box.body));
      if (!ReadExactly(file, body.data(), body.size())) return false;
      return ParseMeta(file, size, Bytes{body.data(), body.size()}, out);
    }
  }
  return false;
}

// --- libheif on a FILE ---

struct Source {
  FILE *file;
  uint64_t size;
};

int64_t ReaderPosition(void *user) { return int64_t(ftello(static_cast<Source *>(user)->file)); }
int ReaderRead(void *data, size_t n, void *user) {
  return std::fread(data, 1, n, static_cast<Source *>(user)->file) == n ? 0 : -1;
}
int ReaderSeek(int64_t to, void *user) {
  return fseeko(static_cast<Source *>(user)->file, off_t(to), SEEK_SET) == 0 ? 0 : -1;
}
heif_reader_grow_status ReaderWait(int64_t target, void *user) {
  return uint64_t(target) <= static_cast<Source *>(user)->size ? heif_reader_grow_status_size_reached
                                                               : heif_reader_grow_status_size_beyond_eof;
}
const heif_reader kReader = {1, ReaderPosition, ReaderRead, ReaderSeek, ReaderWait};

// A context and the primary image's handle, released together.
struct Heif {
  const HeifFunctions *lib = nullptr;
  Source source{};
  heif_context *context = nullptr;
  heif_image_handle *handle = nullptr;
  heif_image *image = nullptr;
  ~Heif() {
    if (image) lib->heif_image_release(image);
    if (handle) lib->heif_image_handle_release(handle);
    if (context) lib->heif_context_free(context);
  }
};

std::string Refusal(SourceKind kind, const char *what, const heif_error &e) {
  std::string r = std::string(SourceKindName(kind)) + " " + what;
  std::string message = LibraryMessage(e.message);
  if (!message.empty()) r += ": " + message;
  return r;
}

struct Opened {
  DecodedFacts facts;
  bool ignoreTransforms = false;
  int bits = 8;  // of the colour and alpha samples libheif gives
  uint32_t canvasWidth = 0, canvasHeight = 0;  // what libheif allocates, unturned
  uint64_t codedWidth = 0, codedHeight = 0;    // the largest frame the codec's headers declare
};

bool Open(SourceKind kind, FILE *file, uint64_t size, Heif *h, Opened *o, std::string *reason) {
  Transforms transforms;
  bool known = ReadTransforms(file, size, &transforms);
  std::rewind(file);
  // Without the primary item's record its canvas could not be bounded
  // before libheif allocates it.
  if (!known) {
    std::string type;
    for (int shift = 24; shift >= 0 && transforms.primaryType; shift -= 8) {
      char c = char(transforms.primaryType >> shift);
      type += c >= 0x20 && c < 0x7F ? c : '?';
    }
    *reason = std::string(SourceKindName(kind)) +
              (type.empty() ? " file whose primary image this reader cannot find"
                            : " file whose primary image is of type '" + type +
                                  "', not HEVC or AV1, which this reader does not take");
    return false;
  }
  if (!(h->lib = Libheif(reason))) return false;
  h->source = {file, size};
  h->context = h->lib->heif_context_alloc();
  if (!h->context) throw std::bad_alloc();
  // Pages decode several at a time already: a grid's tiles on this thread.
  h->lib->heif_context_set_max_decoding_threads(h->context, 0);
  heif_error e = h->lib->heif_context_read_from_reader(h->context, &kReader, &h->source, nullptr);
  if (e.code != heif_error_Ok) {
    *reason = Refusal(kind, "file libheif cannot read", e);
    return false;
  }
  e = h->lib->heif_context_get_primary_image_handle(h->context, &h->handle);
  if (e.code != heif_error_Ok) {
    *reason = Refusal(kind, "file holding no image libheif can decode", e);
    return false;
  }
  DecodedFacts &f = o->facts;
  f.kind = kind;
  o->ignoreTransforms = !transforms.cropped && !h->lib->heif_image_handle_has_alpha_channel(h->handle);
  // The size as shown, which libheif works out, turned back; for a grid or
  // an overlay, its own record's canvas, which is what libheif decodes
  // (its `ispe` may differ: libheif 1.15 writes the turned size there).
  f.width = uint32_t(h->lib->heif_image_handle_get_width(h->handle));
  f.height = uint32_t(h->lib->heif_image_handle_get_height(h->handle));
  if (o->ignoreTransforms) {
    f.orientation = ExifOrientation(transforms.turn);
    if (f.orientation >= 5) std::swap(f.width, f.height);
    if (transforms.derived) f.width = transforms.canvasWidth, f.height = transforms.canvasHeight;
  }
  o->canvasWidth = transforms.derived ? transforms.canvasWidth : f.width;
  o->canvasHeight = transforms.derived ? transforms.canvasHeight : f.height;
  o->codedWidth = transforms.codedWidth;
  o->codedHeight = transforms.codedHeight;
  if (int32_t(f.width) <= 0 || int32_t(f.height) <= 0) {
    *reason = std::string(SourceKindName(kind)) + " picture of no pixels";
    return false;
  }
  int luma = h->lib->heif_image_handle_get_luma_bits_per_pixel(h->handle);
  if (luma < 1 || luma > 16) {  // libheif reads no coded image it can decode
    *reason = std::string(SourceKindName(kind)) + " file holding no image libheif can decode (" +
              (luma < 1 ? std::string("no bit depth") : std::to_string(luma) + "-bit samples") + ")";
    return false;
  }
  o->bits = luma;
  f.bitDepth = luma > 8 ? 16 : 8;
  f.converted = luma != 8 && luma != 16;  // widened to a depth PNG has
  f.layout = h->lib->heif_image_handle_has_alpha_channel(h->handle) ? SampleLayout::kRgba : SampleLayout::kRgb;
  f.lossy = true;
  int images = h->lib->heif_context_get_number_of_top_level_images(h->context);
  f.frames = images > 1 ? uint32_t(images) : 1;
  return true;
}

bool ReadFactsHeif(SourceKind kind, FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  Heif h;
  Opened o;
  if (!Open(kind, file, size, &h, &o, reason)) return false;
  *facts = o.facts;
  return true;
}

bool DecodeHeif(SourceKind kind, FILE *file, uint64_t size, const DecodeLimits &limits,
                DecodedPicture *picture, std::string *reason) {
  Heif h;
  Opened o;
  if (!Open(kind, file, size, &h, &o, reason)) return false;
  DecodedPicture p;
  p.facts = o.facts;
  const DecodedFacts &f = p.facts;
  // libheif holds the decoded planes (of a grid's whole canvas) and their
  // interleaved copy, each about the size of the samples.
  DecodedFacts canvas = f;
  canvas.width = o.canvasWidth;
  canvas.height = o.canvasHeight;
  uint64_t bytes = RowBytes(canvas.width, canvas.layout, canvas.bitDepth) * canvas.height;
  if (!WithinLimits(f, 0, limits, reason) || !WithinLimits(canvas, 2 * bytes, limits, reason)) return false;
  // A coded frame in 16-bit planes of three components, the most the HEVC
  // and AV1 decoders keep a pixel.
  DecodedFacts frame = f;
  frame.width = uint32_t(std::min<uint64_t>(o.codedWidth, UINT32_MAX));
  frame.height = uint32_t(std::min<uint64_t>(o.codedHeight, UINT32_MAX));
  if (frame.width && frame.height &&
      !WithinLimits(frame, RowBytes(frame.width, SampleLayout::kRgb, 16) * frame.height, limits, reason))
    return false;
  heif_decoding_options *options = h.lib->heif_decoding_options_alloc();
  if (!options) throw std::bad_alloc();
  options->ignore_transformations = o.ignoreTransforms;
  bool alpha = f.layout == SampleLayout::kRgba;
  heif_chroma chroma = f.bitDepth == 16
                           ? (alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
                           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_error e = h.lib->heif_decode_image(h.handle, &h.image, heif_colorspace_RGB, chroma, options);
  h.lib->heif_decoding_options_free(options);
  if (e.code != heif_error_Ok || !h.image) {
    *reason = Refusal(kind, "picture libheif cannot decode", e);
    return false;
  }
  int stride = 0;
  const uint8_t *plane = h.lib->heif_image_get_plane_readonly(h.image, heif_channel_interleaved, &stride);
  int bits = h.lib->heif_image_get_bits_per_pixel_range(h.image, heif_channel_interleaved);
  if (!plane || stride <= 0 || h.lib->heif_image_get_width(h.image, heif_channel_interleaved) != int(f.width) ||
      h.lib->heif_image_get_height(h.image, heif_channel_interleaved) != int(f.height) || bits < 1 ||
      bits > f.bitDepth) {
    *reason = std::string(SourceKindName(kind)) + " picture decoded to another size or depth than its header's";
    return false;
  }
  if (!AllocateSamples(&p, limits, reason)) return false;
  size_t rowBytes = p.stride;
  for (uint32_t y = 0; y < f.height; y++) {
    const uint8_t *src = plane + size_t(y) * size_t(stride);
    unsigned char *dst = p.samples.data() + size_t(y) * p.stride;
    if (f.bitDepth == 8 || bits == 16) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (size_t i = 0; i < rowBytes; i += 2) {
      uint32_t v = ScaleSample(uint32_t(src[i] << 8 | src[i + 1]), bits, 16);
      dst[i] = uint8_t(v >> 8);
      dst[i + 1] = uint8_t(v);
    }
  }
  heif_color_profile_type profile = h.lib->heif_image_handle_get_color_profile_type(h.handle);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    size_t n = h.lib->heif_image_handle_get_raw_color_profile_size(h.handle);
    if (n > 0 && n <= limits.maxBytes) {
      p.icc.resize(n);
      if (h.lib->heif_image_handle_get_raw_color_profile(h.handle, &p.icc[0]).code != heif_error_Ok) p.icc.clear();
    }
  }
  *picture = std::move(p);
  return true;
}

bool ReadFactsHeic(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  return ReadFactsHeif(SourceKind::kHeic, file, size, facts, reason);
}
bool ReadFactsAvif(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  return ReadFactsHeif(SourceKind::kAvif, file, size, facts, reason);
}
bool DecodeHeic(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                std::string *reason) {
  return DecodeHeif(SourceKind::kHeic, file, size, limits, picture, reason);
}
bool DecodeAvif(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                std::string *reason) {
  return DecodeHeif(SourceKind::kAvif, file, size, limits, picture, reason);
}

}  // namespace

extern const PictureDecoder kHeicDecoder = {SourceKind::kHeic, RecogniseHeic, ReadFactsHeic, DecodeHeic,
                                            nullptr};
extern const PictureDecoder kAvifDecoder = {SourceKind::kAvif, RecogniseAvif, ReadFactsAvif, DecodeAvif,
                                            nullptr};
