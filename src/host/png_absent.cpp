// A build without libpng: LoadBitmap reads JPEG files only.
#include <cstdio>

#include "host/image_file.h"

BitmapData *DecodePng(FILE *, char *message, size_t size) {
  std::snprintf(message, size, "PNG files are not supported by this build");
  return nullptr;
}
