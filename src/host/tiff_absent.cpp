// A build without libtiff: LoadBitmap reads no TIFF file, every other kind as
// in any build.
#include <cstdio>

#include "host/image_file.h"

BitmapData *DecodeTiff(FILE *, char *message, size_t size) {
  std::snprintf(message, size, "TIFF files are not supported by this build");
  return nullptr;
}
