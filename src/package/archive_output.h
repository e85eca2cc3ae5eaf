// The archive's output: libzip's own file output behind a write window.
#ifndef TOXPS_PACKAGE_ARCHIVE_OUTPUT_H
#define TOXPS_PACKAGE_ARCHIVE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <zip.h>

// libzip writes an entry's local header, then its data, then seeks back to fill
// in the header's sizes and CRC. Its own file output turns every such seek into
// a flush, a seek and a block read back, and the data into 4 KB writes: about
// seven system calls per entry; and it names its file with OpenSSL's random
// numbers, whose start costs 2 MB and a millisecond. This output writes the
// reserved file itself: the newest bytes of the archive stay in a window,
// where those rewrites land, and go out in large blocks. With processors to
// spare, a thread of its own writes the blocks, in order, while libzip goes on.
const size_t kWindowSize = size_t(256) << 10;

struct WriteQueue;

struct ArchiveOutput {
  std::string path;              // the reserved file
  int fd = -1;                   // open on it while libzip writes
  std::unique_ptr<unsigned char[]> window;
  WriteQueue *queue = nullptr;   // owned; none: the blocks are written here
  bool threaded;                 // whether to write through a queue at all
  zip_uint64_t windowStart = 0;  // archive offset of window[0]; the window ends the archive
  zip_uint64_t size = 0;         // bytes in the archive, window included
  zip_uint64_t position = 0;     // where the next write goes
  zip_error_t error;
  // Every entry's MS-DOS time and date, put over those in libzip's headers
  // when `stamp`: libzip takes a time_t and writes its local time, which
  // follows the time zone, has no hour in a daylight-saving gap, and on
  // Windows (32-bit time_t) ends in 2038.
  bool stamp = false;
  uint16_t dosTime = 0, dosDate = 0;
  unsigned char libzipStamp[4] = {};  // the time and date libzip wrote first
  bool learned = false;

  ArchiveOutput();
  ~ArchiveOutput();
  ArchiveOutput(const ArchiveOutput &) = delete;
  ArchiveOutput &operator=(const ArchiveOutput &) = delete;
};

// A source that libzip writes the archive through into the existing file
// `path`, which a failed archive leaves to its caller to remove; it works on
// `o`, which must outlive the archive. Null, with `error` set, on failure.
zip_source_t *NewOutput(ArchiveOutput &o, const std::string &path, zip_error_t *error);

#endif
