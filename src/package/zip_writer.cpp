// The ZIP framing in one pass; see zip_writer.h. Only what an XPS package
// needs: stored and deflated entries, no encryption, no comments, one disk.
#include "package/zip_writer.h"

#include <cstring>

namespace {

const uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50, kEnd64Signature = 0x06064b50,
               kLocator64Signature = 0x07064b50;
const uint16_t kZip64Extra = 0x0001;
// Versions needed to extract: 2.0 (deflate, folders), 4.5 (ZIP64). Made by
// Unix with 4.5, the newest feature an archive here may use; the entries
// read as rw-rw-rw-, left to the reader's umask as a new file's are.
const uint16_t kNeeded = 20, kNeeded64 = 45;
const uint16_t kMadeBy = (3 << 8) | kNeeded64;
const uint32_t kExternal = 0100666u << 16;
const uint16_t kUtf8Name = 1 << 11;  // a name beyond ASCII is UTF-8, as every part name is
const uint64_t k32 = 0xFFFFFFFFu;
const uint32_t kMost16 = 0xFFFF;

// Little-endian fields into a header being built.
class Fields {
 public:
  void U16(uint16_t v) { Bytes(2, v); }
  void U32(uint32_t v) { Bytes(4, v); }
  void U64(uint64_t v) { Bytes(8, v); }
  void Text(const std::string &s) { bytes_.append(s); }
  const std::string &bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  void Bytes(int n, uint64_t v) {
    for (int i = 0; i < n; i++) bytes_.push_back(char((v >> (8 * i)) & 0xFF));
  }
  std::string bytes_;
};

// Sizes of 4 GB and more go in the local header's ZIP64 field, where a
// reader of the local headers alone finds them too.
bool Local64(const ZipEntry &e) { return e.size >= UINT32_MAX || e.stored >= UINT32_MAX; }

// The bytes of an entry's local header, as Begin writes it.
uint64_t LocalHeaderSize(const ZipEntry &e, size_t nameSize) {
  return 30 + nameSize + (Local64(e) ? 20 : 0);
}

uint16_t NameFlags(const std::string &name) {
  for (unsigned char c : name)
    if (c >= 0x80) return kUtf8Name;
  return 0;
}

}  // namespace

ZipWriter::ZipWriter(PackageSink *sink, uint16_t dosTime, uint16_t dosDate)
    : sink_(sink), time_(dosTime), date_(dosDate) {}

void ZipWriter::Reserve(size_t entries) { records_.Reserve(entries); }

void ZipWriter::Records::Reserve(size_t entries) {
  blocks_.reserve(entries / (kBlock / kLongest) + 1);
}

void ZipWriter::Records::Put(uint64_t v) {
  unsigned char *p = blocks_.back().get();
  for (; v >= 0x80; v >>= 7) p[used_++] = (unsigned char)(v | 0x80);
  p[used_++] = (unsigned char)v;
}

void ZipWriter::Records::Add(const ZipEntry &e) {
  if (used_ + kLongest > kBlock) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    blocks_.push_back(std::move(block));
    used_ = 0;
  }
  unsigned char *p = blocks_.back().get() + used_;
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(e.crc >> (8 * i));
  used_ += 4;
  Put(e.size << 1 | uint64_t(e.deflated));  // a size is below 2^63, as a file's
  if (e.deflated) Put(e.stored);
  count_++;
}

uint64_t ZipWriter::Records::Reader::Number() {
  const unsigned char *p = records_.blocks_[block_].get();
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char b = p[at_++];
    v |= uint64_t(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

ZipEntry ZipWriter::Records::Reader::Next() {
  if (at_ + kLongest > kBlock) block_++, at_ = 0;  // as Add began a block
  const unsigned char *p = records_.blocks_[block_].get() + at_;
  ZipEntry e;
  e.crc = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  at_ += 4;
  uint64_t sized = Number();
  e.size = sized >> 1;
  e.deflated = (sized & 1) != 0;
  e.stored = e.deflated ? Number() : e.size;
  return e;
}

bool ZipWriter::Fail(const std::string &why, std::string *reason) {
  failed_ = true;
  failure_ = why;
  *reason = why;
  return false;
}

bool ZipWriter::Put(const void *data, size_t n, std::string *reason) {
  if (failed_) return *reason = failure_, false;
  if (n > 0 && !sink_->Write(data, n, reason)) return Fail(*reason, reason);
  offset_ += n;
  return true;
}

bool ZipWriter::Begin(const std::string &name, const ZipEntry &entry, std::string *reason) {
  if (failed_) return *reason = failure_, false;
  if (left_ != 0) return Fail("an entry ended before its data", reason);
  if (name.size() > kLongestZipName) return Fail("a part name too long for ZIP", reason);
  if (!entry.deflated && entry.size != entry.stored) return Fail("a stored entry of two sizes", reason);
  bool large = Local64(entry);
  records_.Add(entry);
  Fields h;
  h.U32(kLocalSignature);
  h.U16(large ? kNeeded64 : kNeeded);
  h.U16(NameFlags(name));
  h.U16(entry.deflated ? 8 : 0);
  h.U16(time_);
  h.U16(date_);
  h.U32(entry.crc);
  h.U32(large ? uint32_t(k32) : uint32_t(entry.stored));
  h.U32(large ? uint32_t(k32) : uint32_t(entry.size));
  h.U16(uint16_t(name.size()));
  h.U16(large ? 20 : 0);
  h.Text(name);
  if (large) {
    h.U16(kZip64Extra);
    h.U16(16);
    h.U64(entry.size);
    h.U64(entry.stored);
  }
  left_ = entry.stored;
  return Put(h.bytes().data(), h.bytes().size(), reason);
}

bool ZipWriter::Data(const void *data, size_t n, std::string *reason) {
  if (failed_) return *reason = failure_, false;
  if (n > left_) return Fail("an entry longer than its header says", reason);
  left_ -= n;
  return Put(data, n, reason);
}

// A central header: the ZIP64 field holds, in this order, just those of the
// sizes and the offset that do not fit their 32-bit places.
bool ZipWriter::Central(const ZipEntry &e, uint64_t offset, const std::string &name,
                        std::string *reason) {
  bool bigSize = e.size >= k32, bigStored = e.stored >= k32, bigOffset = offset >= k32;
  uint16_t extra = uint16_t(8 * (bigSize + bigStored + bigOffset));
  Fields h;
  h.U32(kCentralSignature);
  h.U16(kMadeBy);
  h.U16(bigSize || bigStored ? kNeeded64 : kNeeded);  // as the local header says
  h.U16(NameFlags(name));
  h.U16(e.deflated ? 8 : 0);
  h.U16(time_);
  h.U16(date_);
  h.U32(e.crc);
  h.U32(bigStored ? uint32_t(k32) : uint32_t(e.stored));
  h.U32(bigSize ? uint32_t(k32) : uint32_t(e.size));
  h.U16(uint16_t(name.size()));
  h.U16(extra ? uint16_t(extra + 4) : 0);
  h.U16(0);  // comment
  h.U16(0);  // disk
  h.U16(0);  // internal attributes
  h.U32(kExternal);
  h.U32(bigOffset ? uint32_t(k32) : uint32_t(offset));
  h.Text(name);
  if (extra) {
    h.U16(kZip64Extra);
    h.U16(extra);
    if (bigSize) h.U64(e.size);
    if (bigStored) h.U64(e.stored);
    if (bigOffset) h.U64(offset);
  }
  return Put(h.bytes().data(), h.bytes().size(), reason);
}

bool ZipWriter::Finish(const std::function<std::string(size_t)> &nameOf, std::string *reason) {
  if (failed_) return *reason = failure_, false;
  if (left_ != 0) return Fail("an entry ended before its data", reason);
  uint64_t start = offset_, at = 0;  // where the i-th entry's local header is
  Records::Reader records(records_);
  for (size_t i = 0; i < records_.Count(); i++) {
    ZipEntry e = records.Next();
    std::string name = nameOf(i);
    if (!Central(e, at, name, reason)) return false;
    at += LocalHeaderSize(e, name.size()) + e.stored;
  }
  if (at != start) return Fail("an entry's name changed since its header", reason);
  uint64_t size = offset_ - start, count = records_.Count();
  Fields h;
  if (count >= kMost16 || start >= k32 || size >= k32) {
    uint64_t end64 = offset_;
    h.U32(kEnd64Signature);
    h.U64(44);  // the record's size after this field
    h.U16(kMadeBy);
    h.U16(kNeeded64);
    h.U32(0);  // this disk
    h.U32(0);  // the directory's disk
    h.U64(count);
    h.U64(count);
    h.U64(size);
    h.U64(start);
    h.U32(kLocator64Signature);
    h.U32(0);
    h.U64(end64);
    h.U32(1);  // disks
  }
  h.U32(kEndSignature);
  h.U16(0);
  h.U16(0);
  h.U16(uint16_t(count >= kMost16 ? kMost16 : count));
  h.U16(uint16_t(count >= kMost16 ? kMost16 : count));
  h.U32(size >= k32 ? uint32_t(k32) : uint32_t(size));
  h.U32(start >= k32 ? uint32_t(k32) : uint32_t(start));
  h.U16(0);  // comment
  if (!Put(h.bytes().data(), h.bytes().size(), reason)) return false;
  if (!sink_->Finish(reason)) return Fail(*reason, reason);
  return true;
}
