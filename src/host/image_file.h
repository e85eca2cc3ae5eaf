// Image files decoded into the host's bitmap records.
#ifndef TOXPS_HOST_IMAGE_FILE_H
#define TOXPS_HOST_IMAGE_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "script/bitmap.h"

const uint32_t kDefaultResolution = 96;  // dpi, for files that give none
const size_t kImageMessageSize = 512;

// A zeroed record owning a zeroed pixel block whose rows are padded to a
// multiple of 4 bytes; null when memory is short. Release: ReleaseBitmapData.
BitmapData *NewBitmapRecord(uint32_t width, uint32_t height, uint32_t pixelType);

// Decodes the JPEG or PNG file at `path`. Null on failure, with one line
// saying why in `message`; nothing stays allocated then.
BitmapData *ReadImageFile(const char *path, char *message, size_t size);

// The decoders, on a file open for reading from its start. The message is
// the reason alone.
BitmapData *DecodeJpeg(FILE *file, char *message, size_t size);
BitmapData *DecodePng(FILE *file, char *message, size_t size);

#endif
