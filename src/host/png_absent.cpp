// A build without libpng: LoadBitmap reads no PNG file, every other kind as
// in any build.
#include <cstdio>

#include "host/image_file.h"

BitmapData *DecodePng(FILE *, char *message, size_t size) {
  std::snprintf(message, size, "PNG files are not supported by this build");
  return nullptr;
}
