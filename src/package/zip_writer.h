// The package's ZIP framing, written in one forward pass: every entry's
// local header carries its final sizes and CRC, so nothing is ever written
// twice and no data descriptor follows the data; the central directory, and
// the ZIP64 records only where a count, a size or an offset needs them,
// come at the end. What grows with the entries is a record of each, read
// back in order at the end: its CRC and its sizes in as few bytes as they
// take (6 to 8 for a page's part); the names are asked for again, and each
// entry's offset follows from the sizes and names of those before it.
#ifndef TOXPS_PACKAGE_ZIP_WRITER_H
#define TOXPS_PACKAGE_ZIP_WRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/package_sink.h"

// The longest name a ZIP header holds (a 16-bit length); Begin refuses more.
const size_t kLongestZipName = 0xFFFF;

struct ZipEntry {
  bool deflated = false;  // raw deflate data, else stored
  uint32_t crc = 0;       // of the entry's uncompressed bytes
  uint64_t size = 0;      // uncompressed
  uint64_t stored = 0;    // as in the archive: size when stored
};

class ZipWriter {
 public:
  // Writes to `sink`, which must outlive the writer; every entry gets the
  // one MS-DOS time and date.
  ZipWriter(PackageSink *sink, uint16_t dosTime, uint16_t dosDate);

  // Room for `entries` records' places at once. Throws std::bad_alloc.
  void Reserve(size_t entries);

  // The local header of the next entry; its data follows in Data, exactly
  // entry.stored bytes. Throws std::bad_alloc. Each call gives false with
  // a reason when it is refused or the sink fails, and so does every call
  // after that, with the same reason: nothing more is written.
  bool Begin(const std::string &name, const ZipEntry &entry, std::string *reason);
  bool Data(const void *data, size_t n, std::string *reason);
  // The central directory, names given again by `nameOf(i)` for the i-th
  // entry (the same as Begin had), then the sink's Finish. Throws
  // std::bad_alloc.
  bool Finish(const std::function<std::string(size_t)> &nameOf, std::string *reason);

  uint64_t Written() const { return offset_; }

 private:
  // The records, one after another in blocks that never move: an entry's
  // CRC (4 bytes), its size times two plus one when it is deflated, then
  // for a deflated one its stored size, each number 7 bits a byte.
  class Records {
   public:
    void Reserve(size_t entries);
    void Add(const ZipEntry &e);  // throws std::bad_alloc
    size_t Count() const { return count_; }
    // Reads the records from the first, in order.
    class Reader {
     public:
      explicit Reader(const Records &records) : records_(records) {}
      ZipEntry Next();

     private:
      uint64_t Number();
      const Records &records_;
      size_t block_ = 0, at_ = 0;
    };

   private:
    static const size_t kBlock = size_t(64) << 10, kLongest = 4 + 10 + 10;
    void Put(uint64_t v);
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    size_t used_ = kBlock;  // of the last block
    size_t count_ = 0;
  };
  bool Fail(const std::string &why, std::string *reason);
  bool Put(const void *data, size_t n, std::string *reason);
  bool Central(const ZipEntry &e, uint64_t offset, const std::string &name, std::string *reason);

  PackageSink *sink_;
  uint16_t time_, date_;
  uint64_t offset_ = 0;  // bytes written so far
  uint64_t left_ = 0;    // of the current entry's data
  bool failed_ = false;  // after which every call fails with failure_
  std::string failure_;
  Records records_;
};

#endif
