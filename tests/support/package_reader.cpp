// A small ZIP reader of the tests' own, apart from the writer's code: the
// end records (ZIP64 ones too), the central directory, each local header
// checked against it, the data inflated and its size and CRC checked.
#include "package_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Bytes at an offset of the archive: false when there are not that many.
typedef std::function<bool(uint64_t at, size_t n, std::string *out)> Bytes;

// Reads n bytes with the lowest first, starting from the last one: 34 12 gives 0x1234.
uint64_t Le(const std::string &b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// Reaches the archive only through `bytes`, so memory and files go through the same checks.
// Entries are appended as they pass, so after a failure the list may hold the earlier ones, and
// the callers clear it.
bool Read(const Bytes &bytes, uint64_t size, std::vector<PackageEntry> *entries, std::string *why) {
  auto fail = [&](const std::string &text) { return *why = text, false; };
  std::string tail;
  // The end record is 22 bytes, followed by a comment of up to 65535, so it must begin within this
  // stretch.
  size_t look = size_t(std::min<uint64_t>(size, 22 + 65535));
  if (size < 22 || !bytes(size - look, look, &tail)) return fail("shorter than an end record");
  size_t end = tail.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + 22 > tail.size()) return fail("no end record");
  uint64_t count = Le(tail, end + 10, 2), cdSize = Le(tail, end + 12, 4), cdAt = Le(tail, end + 16, 4);
  // Turns a position in the tail into one in the archive: with size 100000 the tail starts at
  // 34443, and a record at 65535 in it lies at 99978.
  uint64_t endAt = size - look + end;
  // A field filled with ones means that the real value is in the ZIP64 end record. The 20-byte
  // locator just before the ordinary record says where that is.
  if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdAt == 0xFFFFFFFF) {
    std::string locator, end64;
    if (endAt < 20 || !bytes(endAt - 20, 20, &locator) || locator.compare(0, 4, "PK\6\7", 4) != 0)
      return fail("no ZIP64 locator");
    if (!bytes(Le(locator, 8, 8), 56, &end64) || end64.compare(0, 4, "PK\6\6", 4) != 0)
      return fail("no ZIP64 end record");
    count = Le(end64, 32, 8), cdSize = Le(end64, 40, 8), cdAt = Le(end64, 48, 8);
  }
  std::string cd;
  if (!bytes(cdAt, size_t(cdSize), &cd)) return fail("the central directory lies past the end");
  size_t at = 0;
  uint64_t next = 0;  // where the next entry must begin: the entries follow each other
  for (uint64_t i = 0; i < count; i++) {
    if (at + 46 > cd.size() || cd.compare(at, 4, "PK\1\2", 4) != 0) return fail("a central header is broken");
    uint16_t method = uint16_t(Le(cd, at + 10, 2));
    uint32_t crc = uint32_t(Le(cd, at + 16, 4));
    uint64_t stored = Le(cd, at + 20, 4), plain = Le(cd, at + 24, 4), offset = Le(cd, at + 42, 4);
    size_t nameLength = size_t(Le(cd, at + 28, 2)), extra = size_t(Le(cd, at + 30, 2)),
           comment = size_t(Le(cd, at + 32, 2));
    std::string name = cd.substr(at + 46, nameLength);
    // The extra field is a run of blocks, each a 2-byte id, a 2-byte length and that many bytes.
    for (size_t x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extra;) {
      size_t id = size_t(Le(cd, x, 2)), length = size_t(Le(cd, x + 2, 2)), f = x + 4;
      if (id == 1) {
        // The ZIP64 block holds only the values that are all ones in the header, in this order, so
        // f moves on only past a value that was taken. When the offset alone is all ones, it is
        // the block's first 8 bytes.
        if (plain == 0xFFFFFFFF) plain = Le(cd, f, 8), f += 8;
        if (stored == 0xFFFFFFFF) stored = Le(cd, f, 8), f += 8;
        if (offset == 0xFFFFFFFF) offset = Le(cd, f, 8), f += 8;
      }
      x += 4 + length;
    }
    at += 46 + nameLength + extra + comment;
    // Rejects gaps, overlaps and entries out of order; the first entry must start at 0.
    if (offset != next) return fail(name + ": not where the entry before ends");
    std::string local;
    if (!bytes(offset, 30, &local) || local.compare(0, 4, "PK\3\4", 4) != 0)
      return fail(name + ": no local header");
    // The local extra field may differ in length from the central one, so the data's start is
    // worked out from the local lengths.
    size_t localName = size_t(Le(local, 26, 2)), localExtra = size_t(Le(local, 28, 2));
    std::string localText;
    if (!bytes(offset + 30, localName, &localText) || localText != name) return fail(name + ": another local name");
    // With this flag the sizes and CRC may follow the data, leaving nothing in the local header to
    // compare.
    if (Le(local, 6, 2) & 8) return fail(name + ": a data descriptor");
    // All ones here means that the local sizes are in the ZIP64 extra field, so only the method
    // and CRC are compared.
    bool large = Le(local, 18, 4) == 0xFFFFFFFF;
    if (Le(local, 8, 2) != method || Le(local, 14, 4) != crc ||
        (!large && (Le(local, 18, 4) != stored || Le(local, 22, 4) != plain)))
      return fail(name + ": the local header differs from the central one");
    PackageEntry e{name, std::string(), method};
    std::string data;
    if (!bytes(offset + 30 + localName + localExtra, size_t(stored), &data)) return fail(name + ": cut short");
    next = offset + 30 + localName + localExtra + stored;
    if (method == kStored) e.data.swap(data);
    else if (method == kDeflated) e.data = RawInflated(data);
    else return fail(name + ": method " + std::to_string(method));
    if (e.data.size() != plain) return fail(name + ": another size");
    uLong sum = crc32(0, nullptr, 0);
    // zlib takes a 32-bit length, so longer data is summed in pieces of 1 GiB.
    for (size_t k = 0; k < e.data.size(); k += 1 << 30)
      sum = crc32(sum, reinterpret_cast<const Bytef *>(e.data.data() + k),
                  uInt(std::min<size_t>(e.data.size() - k, 1 << 30)));
    if (uint32_t(sum) != crc) return fail(name + ": another CRC");
    entries->push_back(std::move(e));
  }
  // For an archive without entries this requires the central directory to start at 0.
  if (next != cdAt) return fail("bytes between the last entry and the central directory");
  return true;
}

}  // namespace

std::vector<PackageEntry> ReadPackageBytes(const std::string &archive, std::string *why) {
  std::vector<PackageEntry> entries;
  Bytes bytes = [&](uint64_t at, size_t n, std::string *out) {
    // Subtracting instead of adding at and n avoids an overflow: of 100 bytes, 20 at 90 are
    // refused because 20 > 10.
    if (at > archive.size() || n > archive.size() - at) return false;
    out->assign(archive, size_t(at), n);
    return true;
  };
  if (!Read(bytes, archive.size(), &entries, why)) entries.clear();
  return entries;
}

std::vector<PackageEntry> ReadPackage(const std::string &path) {
  std::vector<PackageEntry> entries;
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  std::string why = "cannot be opened";
  if (file && std::fseek(file.get(), 0, SEEK_END) == 0) {
    uint64_t size = uint64_t(ftello(file.get()));
    Bytes bytes = [&](uint64_t at, size_t n, std::string *out) {
      out->assign(n, '\0');
      return fseeko(file.get(), off_t(at), SEEK_SET) == 0 && std::fread(&(*out)[0], 1, n, file.get()) == n;
    };
    // Success returns before the failed check below. `why` still says "cannot be opened" unless
    // Read replaced it.
    if (Read(bytes, size, &entries, &why)) return entries;
  }
  ADD_FAILURE() << "not a readable archive: " << path << " (" << why << ")";
  entries.clear();
  return entries;
}

// The first entry of that name wins when there are several.
std::string EntryData(const std::vector<PackageEntry> &entries, const std::string &name) {
  for (const PackageEntry &e : entries)
    if (e.name == name) return e.data;
  return "(no entry " + name + ")";
}
