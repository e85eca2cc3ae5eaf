// The archive's output: libzip's own file output behind a write window.
#ifndef TOXPS_XPS_ARCHIVE_OUTPUT_H
#define TOXPS_XPS_ARCHIVE_OUTPUT_H

#include <cstddef>
#include <memory>

#include <zip.h>

// libzip writes an entry's local header, then its data, then seeks back to fill
// in the header's sizes and CRC. Its own file output turns every such seek into
// a flush, a seek and a block read back, and the data into 4 KB writes: about
// seven system calls per entry. This layer in front of it keeps the newest
// bytes of the archive in a window, where those rewrites land, and hands them
// on in large blocks; the file output still makes, names and renames the file.
// With processors to spare, a thread of its own writes the blocks, in order,
// while libzip goes on.
const size_t kWindowSize = size_t(256) << 10;

struct WriteQueue;

struct ArchiveOutput {
  zip_source_t *file = nullptr;  // libzip's own output, owned
  std::unique_ptr<unsigned char[]> window;
  WriteQueue *queue = nullptr;   // owned; none: the blocks are written here
  bool threaded;                 // whether to write through a queue at all
  zip_uint64_t windowStart = 0;  // archive offset of window[0]; the window ends the archive
  zip_uint64_t size = 0;         // bytes in the archive, window included
  zip_uint64_t position = 0;     // where the next write goes
  zip_uint64_t filePosition = 0; // where the file output writes next
  zip_error_t error;

  ArchiveOutput();
  ~ArchiveOutput();
  ArchiveOutput(const ArchiveOutput &) = delete;
  ArchiveOutput &operator=(const ArchiveOutput &) = delete;
};

// A source that libzip writes the archive `name` through; it works on `o`,
// which must outlive the archive. Null, with `error` set, on failure.
zip_source_t *NewOutput(ArchiveOutput &o, const char *name, zip_error_t *error);

#endif
