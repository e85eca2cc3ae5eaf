// What every decoder of decoded_picture.h does alike: the size of a row as
// a PNG holds it, the limits checked from the header before a sample is
// allocated, and reading a file's bytes exactly.
#ifndef TOXPS_PICTURES_DECODE_SUPPORT_H
#define TOXPS_PICTURES_DECODE_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "pictures/decoded_picture.h"

// Samples a pixel in `layout` (1 for a palette index).
int ChannelCount(SampleLayout layout);

// Bytes in one row of `width` pixels packed as a PNG row (no filter byte).
uint64_t RowBytes(uint64_t width, SampleLayout layout, int bitDepth);

// Whether a picture of these facts, and `extra` bytes of the decoder's own
// besides its samples, stays within `limits`; when not, a reason naming the
// kind ("GIF picture of 70000 x 70000 pixels, past the size limit").
bool WithinLimits(const DecodedFacts &facts, uint64_t extra, const DecodeLimits &limits,
                  std::string *reason);

// Checks the limits (extra 0), then sets the stride and sizes the samples,
// zeroed. Gives false with the reason when past the limits.
bool AllocateSamples(DecodedPicture *picture, const DecodeLimits &limits, std::string *reason);

// A library's own message as part of a one-line reason: line ends and
// tabs become spaces, spaces at either end go, and it is cut to at most 120
// bytes (at a character's start), as libheif's messages may run on.
std::string LibraryMessage(const char *message);

// Sample i of a row packed as a PNG's (1, 2, 4, 8 or 16 bits a sample, the
// first most significant), and setting it, the row's other bits kept.
uint32_t GetSample(const unsigned char *row, size_t i, int bits);
void PutSample(unsigned char *row, size_t i, uint32_t value, int bits);

// Whether two facts agree in every field: a decoder's readFacts and its
// decode of the same file must.
bool FactsAgree(const DecodedFacts &a, const DecodedFacts &b);

// Reads exactly `n` bytes.
bool ReadExactly(FILE *file, void *out, size_t n);

// An ISO base media file format box (HEIF, JPEG XL's container): its type
// and where its body begins and ends, from the file's start.
struct FileBox {
  unsigned char type[4];
  uint64_t body, end;
};

// The header of the box at `at` of a `size`-byte file, with a 64-bit size
// or one that runs to the file's end; false when it cannot be read or does
// not fit the file. The file is left at the box's body.
bool ReadFileBox(FILE *file, uint64_t at, uint64_t size, FileBox *box);

#endif
