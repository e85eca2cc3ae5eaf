// A build without libtiff: LoadBitmap reads JPEG and PNG files only.
#include <cstdio>

#include "host/image_file.h"

BitmapData *DecodeTiff(FILE *, char *message, size_t size) {
  std::snprintf(message, size, "TIFF files are not supported by this build");
  return nullptr;
}
