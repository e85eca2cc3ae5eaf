// Until the shared header reader lands: the JPEG probe behind its interface.
#include "xps/image_header.h"
#include "xps/xps_internal.h"

bool ReadImageHeader(FILE *file, ImageHeader *header, std::string *reason) {
  int32_t pixelType = 0;
  if (!ProbeJpegStream(file, &header->width, &header->height, &pixelType, &header->xdpi,
                       &header->ydpi)) {
    *reason = "not a JPEG file that can be read";
    return false;
  }
  header->colour = pixelType == 5 ? ColourModel::kGray : ColourModel::kRgb;
  return true;
}
