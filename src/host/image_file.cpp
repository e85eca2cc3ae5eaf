// LoadBitmap's file reading: picks the decoder by the file's header.
#include "host/image_file.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "pictures/image_header.h"

namespace {

// A format of the decoders' table goes to its decoder. Otherwise the header
// reader, which also sizes the pages, picks the decoder and gives
// the resolution, so that a loaded bitmap and its page agree.
BitmapData *Decode(FILE *file, char *reason, size_t size) {
  unsigned char head[kSniffBytes];
  size_t n = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  if (const PictureDecoder *decoder = FindDecoder(head, n)) return DecodePicture(file, *decoder, reason, size);
  ImageHeader header;
  std::string why;
  if (!ReadImageHeader(file, &header, &why, HeaderMessages::kQuiet)) {
    // The header reader leaves its reason empty when it had no memory for it.
    std::snprintf(reason, size, "%s", why.empty() ? "out of memory" : why.c_str());
    return NULL;
  }
  std::rewind(file);
  BitmapData *record = header.format == ImageFormat::kJpeg  ? DecodeJpeg(file, reason, size)
                       : header.format == ImageFormat::kPng ? DecodePng(file, reason, size)
                                                            : DecodeTiff(file, reason, size);
  if (record != NULL) record->resolution = uint32_t(header.xdpi);  // one value: X's
  return record;
}

// No exception may leave for the script engine, not even for want of memory.
void DescribeOpenFailure(const char *path, char *message, size_t size) {
  try {
    std::string reason = platform::ErrorText(platform::LastError());
    std::snprintf(message, size, "%s: %s", path, reason.c_str());
  } catch (...) {
    std::snprintf(message, size, "%s: can't open the file", path);
  }
}

}  // namespace

uint64_t RowStride(uint32_t width, uint32_t pixelType) {
  return (uint64_t(width) * BitsPerPixel(pixelType) + 31) / 32 * 4;
}

bool PictureFits(uint32_t width, uint32_t height, uint32_t pixelType, char *message,
                 size_t size) {
  uint64_t stride = RowStride(width, pixelType);
  // Saturated past 2^64, which no file's header can reach (PNG's sides are
  // below 2^31, JPEG's below 2^16), only a call with any 32-bit numbers.
  uint64_t bytes = stride > UINT64_MAX / (height ? height : 1) ? UINT64_MAX : stride * height;
  if (width <= kMaxRowPixels && bytes <= kMaxPixelBytes) return true;
  std::snprintf(message, size,
                "a picture of %" PRIu32 " x %" PRIu32 " pixels (%" PRIu64 " bytes) is larger "
                "than this program takes: rows of up to %" PRIu32 " pixels, %" PRIu64
                " bytes in all",
                width, height, bytes, kMaxRowPixels, kMaxPixelBytes);
  return false;
}

BitmapData *NewBitmapRecord(uint32_t width, uint32_t height, uint32_t pixelType) {
  uint64_t stride = RowStride(width, pixelType);
  if (stride > UINT32_MAX || stride * height > SIZE_MAX) return NULL;
  size_t bytes = size_t(stride * height);
  BitmapData *record = static_cast<BitmapData *>(platform::GlobalAllocFixed(sizeof *record));
  if (record == NULL) return NULL;
  std::memset(record, 0, sizeof *record);
  record->pixels = static_cast<unsigned char *>(platform::GlobalAllocFixed(bytes));
  if (record->pixels == NULL) {
    ReleaseBitmapData(record);
    return NULL;
  }
  record->width = width;
  record->height = height;
  record->stride = uint32_t(stride);
  record->pixelType = pixelType;
  record->resolution = kDefaultResolution;
  return record;
}

BitmapData *ReadImageFile(const char *path, char *message, size_t size) {
  FILE *file = platform::OpenForReading(path);
  if (file == NULL) {
    DescribeOpenFailure(path, message, size);
    return NULL;
  }
  char reason[kImageMessageSize];
  BitmapData *record = NULL;
  // The header reader's texts may want memory: no exception may reach the
  // script engine, whose frames below are C.
  try {
    record = Decode(file, reason, sizeof reason);
  } catch (...) {
    std::snprintf(reason, sizeof reason, "out of memory");
  }
  std::fclose(file);
  if (record == NULL) std::snprintf(message, size, "%s: %s", path, reason);
  return record;
}
