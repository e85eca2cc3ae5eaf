// The page markup and box of one picture a page, as many tests check them:
// shorthands over the writer's own PageText, PageRelsText and LayOutPage.
#ifndef TOXPS_TESTS_PAGE_TEXTS_H
#define TOXPS_TESTS_PAGE_TEXTS_H

#include <cstdint>
#include <string>

#include "pictures/image_header.h"
#include "xps/page_geometry.h"
#include "xps/xps.h"
#include "xps/xps_internal.h"

// Page `page` showing picture part `page`.
std::string PageText(int page, const ImageHeader &header, const XpsOptions &options);
// The same for a JPEG without orientation on the plug-in's page.
std::string PageText(int page, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi);
// The relationships part of page `page`, whose picture part `page` has `format`.
std::string PageRelsText(int page, ImageFormat format = ImageFormat::kJpeg);
// The plug-in's box for a W x H picture at 96 dpi on its A4 page.
PageBox FitPicture(int32_t width, int32_t height);

#endif
