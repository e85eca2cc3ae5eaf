// JPEG files into bitmap records with libjpeg: colour as RGB, gray as gray.
#include <cinttypes>
#include <csetjmp>
#include <cstring>

#include "host/image_file.h"

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace {

struct JpegTrap {
  jpeg_error_mgr manager;  // first: libjpeg hands back only this pointer
  jmp_buf recovery;
  char *message;
  size_t size;
};

struct JpegReader {
  jpeg_decompress_struct info;
  JpegTrap trap;
  BitmapData *record;
};

void JpegFail(j_common_ptr info) {
  JpegTrap *trap = reinterpret_cast<JpegTrap *>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  if (info->err->msg_code == JERR_NO_BACKING_STORE) {  // past max_memory_to_use, below
    const jpeg_decompress_struct *d = reinterpret_cast<j_decompress_ptr>(info);
    std::snprintf(text, sizeof text,
                  "a picture of %u x %u pixels in several scans is larger than this program "
                  "takes: its scans need more than %" PRIu64 " bytes",
                  unsigned(d->image_width), unsigned(d->image_height), kMaxPixelBytes);
  }
  std::snprintf(trap->message, trap->size, "%s", text);
  std::longjmp(trap->recovery, 1);
}

// libjpeg reports damaged data as a warning and goes on with made-up
// pixels; such a file is refused instead. Trace messages are dropped.
void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);
}

// Each row's padding is cleared as the row arrives, never ahead of it.
void ReadRows(jpeg_decompress_struct *info, BitmapData *record) {
  size_t used = size_t(info->output_width) * info->output_components;
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = record->pixels + size_t(info->output_scanline) * record->stride;
    std::memset(row + used, 0, record->stride - used);
    jpeg_read_scanlines(info, &row, 1);
  }
}

// The recovery point: libjpeg's errors come back here by longjmp, so this
// frame holds nothing with a destructor; what must outlive it is in `r`.
bool Decode(JpegReader *r, FILE *file) {
  if (setjmp(r->trap.recovery)) return false;
  jpeg_create_decompress(&r->info);
  // A progressive or multi-scan file keeps every coefficient of the picture
  // until its last scan, up to twice the pixel block, and a few bytes of
  // arithmetic-coded data may fill it all: that buffer has the pixel
  // block's limit too. libjpeg keeps no such buffer on disk, so past it
  // decoding stops.
  r->info.mem->max_memory_to_use = long(kMaxPixelBytes);
  jpeg_stdio_src(&r->info, file);
  jpeg_read_header(&r->info, TRUE);
  bool gray = r->info.num_components == 1;
  uint32_t pixelType = gray ? kPixelGray : kPixelRGB;
  r->info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // Before libjpeg's own buffers, which for a progressive file hold the
  // whole picture: the header alone must not cost its claimed size.
  jpeg_calc_output_dimensions(&r->info);
  if (!PictureFits(r->info.output_width, r->info.output_height, pixelType, r->trap.message,
                   r->trap.size))
    return false;
  jpeg_start_decompress(&r->info);
  r->record = NewBitmapRecord(r->info.output_width, r->info.output_height, pixelType);
  if (r->record == NULL) {
    std::snprintf(r->trap.message, r->trap.size, "out of memory");
    return false;
  }
  ReadRows(&r->info, r->record);
  jpeg_finish_decompress(&r->info);
  return true;
}

}  // namespace

BitmapData *DecodeJpeg(FILE *file, char *message, size_t size) {
  JpegReader r;
  std::memset(&r, 0, sizeof r);
  r.info.err = jpeg_std_error(&r.trap.manager);
  r.trap.manager.error_exit = JpegFail;
  r.trap.manager.emit_message = JpegMessage;
  r.trap.message = message;
  r.trap.size = size;
  bool decoded = Decode(&r, file);
  jpeg_destroy_decompress(&r.info);  // safe at any stage of creation
  if (!decoded && r.record != NULL) {
    ReleaseBitmapData(r.record);
    r.record = NULL;
  }
  return r.record;
}
