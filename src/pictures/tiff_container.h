// A TIFF page's part when it cannot be its file as it is: a classic TIFF
// header and one IFD made here, carrying the page's own tags with its
// resolution stated in inches and no orientation, then the page's tag values
// and strips (or tiles) copied from the source unchanged (a colour map the readers
// would read differently restated). Nothing is decoded.
#ifndef TOXPS_PICTURES_TIFF_CONTAINER_H
#define TOXPS_PICTURES_TIFF_CONTAINER_H

#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_part.h"
#include "pictures/tiff_header.h"

// Sets *part to the page's container: the made bytes, then ranges of the
// source file. False, with the reason, when it would not fit a classic TIFF
// (4 GiB). May throw std::bad_alloc.
bool BuildTiffContainer(const TiffPage &page, PicturePart *part, std::string *reason);

struct TiffSourcePage {
  ImageHeader header;
  std::unique_ptr<PicturePart> part;  // null: the file itself, unchanged
};

// Every page of the TIFF file `in`, in file order, each with its part. False,
// with the reason, as ReadTiffPages; *pages then holds the pages before the
// one that failed. May throw std::bad_alloc.
bool ReadTiffSource(const TiffInput &in, std::vector<TiffSourcePage> *pages, std::string *reason);

#endif
