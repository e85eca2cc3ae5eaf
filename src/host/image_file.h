// Image files decoded into the host's bitmap records.
#ifndef TOXPS_HOST_IMAGE_FILE_H
#define TOXPS_HOST_IMAGE_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pictures/decoded_picture.h"
#include "pictures/decoded_picture.h"
#include "script/bitmap.h"

const uint32_t kDefaultResolution = 96;  // dpi, for files that give none
const size_t kImageMessageSize = 512;

// The largest pixel block a file may become. A 1200-dpi A3 colour scan
// (14031 x 19843 pixels, 3 bytes each) takes 835 MB; the Windows build is a
// 32-bit process, where a block much larger rarely finds the address space.
// Checked on the header alone, so a few bytes claiming more cost nothing.
// The same bound as every picture decoded for a document (DecodeLimits).
const uint64_t kMaxPixelBytes = DecodeLimits().maxBytes;

// The longest row, in pixels (libpng's own default): the decoders' row
// buffers, up to 16 bytes a pixel for 16-bit RGBA in libpng, grow with it
// whatever the height.
const uint32_t kMaxRowPixels = 1000000;

// Bytes from one row of a record to the next: rows padded to 4 bytes.
uint64_t RowStride(uint32_t width, uint32_t pixelType);

// Whether a picture of this size becomes a record within the limits above;
// when not, one line naming its size in pixels and bytes goes to `message`.
bool PictureFits(uint32_t width, uint32_t height, uint32_t pixelType, char *message,
                 size_t size);

// A zeroed record owning a pixel block that nothing has touched yet: each
// decoder clears a row, padding included, as it writes the row, so that a
// file cut short costs only the rows it has. Null when memory is short.
// Release: ReleaseBitmapData.
BitmapData *NewBitmapRecord(uint32_t width, uint32_t height, uint32_t pixelType);

// Decodes the picture file at `path`: JPEG, PNG, TIFF or any format of
// src/pictures/decoded_picture.h. Null on failure, with one line
// saying why in `message`; nothing stays allocated then.
BitmapData *ReadImageFile(const char *path, char *message, size_t size);

// The decoders, on a file open for reading from its start. The message is
// the reason alone.
BitmapData *DecodeJpeg(FILE *file, char *message, size_t size);
BitmapData *DecodePng(FILE *file, char *message, size_t size);
// The first full-size image of a TIFF file.
BitmapData *DecodeTiff(FILE *file, char *message, size_t size);
// A picture of a format src/pictures/ decodes (GIF, BMP, WebP, PNM, ...):
// its first image, by the PNG loader's rules.
BitmapData *DecodePicture(FILE *file, const PictureDecoder &decoder, char *message, size_t size);

#endif
