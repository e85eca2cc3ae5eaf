// libtiff's functions that this program calls, as one table
// (codec_library.h): libtiff and the codecs it brings (LERC, zstd, LZMA,
// JBIG, libdeflate) are opened by the first TIFF page that is decoded, so
// that a run storing its TIFF pages as they are never loads them.
#ifndef TOXPS_PICTURES_TIFF_LIBRARY_H
#define TOXPS_PICTURES_TIFF_LIBRARY_H

#include <tiffio.h>

#include <string>

#include "pictures/codec_library.h"

#define TIFF_FUNCTIONS(X)                                                                         \
  X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetMaxSingleMemAlloc)           \
  X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFClientOpenExt) \
  X(TIFFClose) X(TIFFSetSubDirectory) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled)     \
  X(TIFFIsCODECConfigured) X(TIFFTileSize) X(TIFFStripSize) X(TIFFTileSize64) X(TIFFStripSize64)  \
  X(TIFFComputeTile) X(TIFFComputeStrip) X(TIFFReadEncodedTile) X(TIFFReadEncodedStrip)           \
  X(TIFFScanlineSize) X(TIFFReadScanline) X(TIFFRGBAImageOK) X(TIFFRGBAImageBegin)                \
  X(TIFFRGBAImageGet) X(TIFFRGBAImageEnd)
TOXPS_CODEC_TABLE(TiffFunctions, TIFF_FUNCTIONS)

// The table, or null with the one-line reason when libtiff cannot be
// opened; the same for the whole process.
const TiffFunctions *Libtiff(std::string *reason);

#endif
