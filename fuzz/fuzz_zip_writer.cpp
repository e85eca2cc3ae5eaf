// The package's ZIP writer on plans drawn from the input (zip_writer_input.h;
// the drawing is the gtest suite's, tests/support/zip_plans.h): names of
// pieces of part names, ASCII and UTF-8, up to the longest a header holds,
// empty entries, stored and deflated data handed over in pieces of any
// size, now and then 65,535 entries or more (ZIP64 end records; then the
// entries are empty or of one byte, and stored, to stay cheap). Written into memory,
// the archive must be exactly its headers, data and directory, ZIP64
// records only from 65,535 entries on, and libarchive must read it back by the
// central directory and by the local headers alone with the same names,
// sizes and data, every CRC checked. A fault the input asks for (a name too
// long, a stored entry of two sizes, data too long or too short, a sink that
// refuses, a name of another length at the end) must be refused with its
// reason, writing nothing of the call (but the directory, for the last), and
// nothing more: every later call refuses too, with the same reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "memory_sink.h"
#include "package/zip_writer.h"
#include "zip_plans.h"
#include "zip_writer_input.h"

namespace {

class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint32_t Next() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++, at_++) v |= uint32_t(at_ < size_ ? data_[at_] : 0) << (8 * i);
    return v;
  }

 private:
  const uint8_t *data_;
  size_t size_, at_ = 0;
};

// Keeps what it is given up to `room` bytes, then refuses; counts what it is
// asked after that.
struct RefusingSink : MemorySink {
  size_t room = SIZE_MAX;
  bool refused = false, finished = false;
  int askedAfter = 0;
  bool Write(const void *data, size_t n, std::string *reason) override {
    if (refused) askedAfter++;
    if (refused || n > room - bytes.size()) {
      refused = true;
      *reason = "the sink is full";
      return false;
    }
    return MemorySink::Write(data, n, reason);
  }
  bool Finish(std::string *reason) override {
    if (refused) askedAfter++;
    finished = true;
    return MemorySink::Finish(reason);
  }
};

// An archive of exactly its parts: a local header and the data, a central
// header for each entry, the end record, and the ZIP64 end record and
// locator only where the count needs them (no entry or offset here reaches
// 4 GB).
size_t ArchiveSize(const std::vector<PlannedEntry> &plan, const std::vector<std::string> &stored) {
  size_t size = 22 + (plan.size() >= 0xFFFF ? 56 + 20 : 0);
  for (size_t i = 0; i < plan.size(); i++) size += 30 + 46 + 2 * plan[i].name.size() + stored[i].size();
  return size;
}

// Past 65,535 entries what is new is the end records, which only the
// directory's reader reads: the local headers are those of any count.
void WriteAndReadBack(const std::vector<PlannedEntry> &plan, uint16_t time, uint16_t date, size_t piece) {
  std::string archive, reason;
  Require(WritePlan(plan, time, date, piece, &archive, &reason));
  std::vector<std::string> stored(plan.size());
  ZipEntry e;
  for (size_t i = 0; i < plan.size(); i++) Require(EntryFor(plan[i], &e, &stored[i]));
  Require(archive.size() == ArchiveSize(plan, stored));
  // libarchive takes no archive of no entries for one: the end record alone.
  if (plan.empty()) return Require(archive == std::string("PK\5\6", 4) + std::string(18, '\0'));
  bool same = ReadsBackAs(archive, plan, &reason, plan.size() >= 0xFFFF);
  if (!same) std::fprintf(stderr, "read back: %s\n", reason.c_str());  // seen when an input is replayed
  Require(same);
}

// Begin, then the data in pieces; false at the first refusal.
bool WriteEntry(ZipWriter &zip, const std::string &name, const ZipEntry &e, const std::string &data,
                size_t piece, std::string *reason) {
  if (!zip.Begin(name, e, reason)) return false;
  size_t step = piece && piece < data.size() ? piece : data.size();
  for (size_t at = 0; at < data.size(); at += step)
    if (!zip.Data(data.data() + at, std::min(step, data.size() - at), reason)) return false;
  return true;
}

// A refused call has its reason and wrote nothing.
void RequireRefused(bool ok, const std::string &reason, const char *want, const RefusingSink &sink,
                    size_t before) {
  Require(!ok);
  Require(reason == want);
  Require(sink.bytes.size() == before);
}

// After a refusal, every call refuses with a reason and writes nothing.
void RequireStaysRefused(ZipWriter &zip, RefusingSink &sink, const std::vector<PlannedEntry> &plan) {
  size_t before = sink.bytes.size();
  int asked = sink.askedAfter;
  ZipEntry e;
  std::string stored, reason;
  Require(EntryFor(plan.back(), &e, &stored));
  Require(!zip.Begin("later", e, &reason) && !reason.empty());
  reason.clear();
  Require(!zip.Data("x", 1, &reason) && !reason.empty());
  reason.clear();
  Require(!zip.Finish([](size_t) { return std::string("later"); }, &reason) && !reason.empty());
  Require(sink.bytes.size() == before && sink.askedAfter == asked && !sink.finished);
}

void WriteWithFault(const std::vector<PlannedEntry> &plan, ZipFault fault, size_t at, uint32_t bytes,
                    uint16_t time, uint16_t date, size_t piece) {
  RefusingSink sink;
  if (fault == kSinkFails) sink.room = bytes % (1 << 20);
  ZipWriter zip(&sink, time, date);
  std::string reason;
  ZipEntry e;
  std::string stored;
  for (size_t i = 0; i < at; i++) {
    Require(EntryFor(plan[i], &e, &stored));
    if (!WriteEntry(zip, plan[i].name, e, stored, piece, &reason)) {
      Require(fault == kSinkFails && sink.refused && reason == "the sink is full");
      return RequireStaysRefused(zip, sink, plan);
    }
  }
  Require(EntryFor(plan[at], &e, &stored));
  size_t before = sink.bytes.size();
  switch (fault) {
    case kNameTooLong: {
      std::string name(kLongestZipName + 1 + bytes % 64, 'n');
      RequireRefused(zip.Begin(name, e, &reason), reason, "a part name too long for ZIP", sink, before);
      break;
    }
    case kTwoSizes:
      e.deflated = false;
      e.stored = e.size + 1 + bytes % 3;
      RequireRefused(zip.Begin(plan[at].name, e, &reason), reason, "a stored entry of two sizes", sink, before);
      break;
    case kDataTooLong: {
      std::string longer = stored + std::string(1 + bytes % 100, 'y');
      bool ok = WriteEntry(zip, plan[at].name, e, longer, piece, &reason);
      Require(!ok && reason == "an entry longer than its header says");
      // Every byte the header counts went out, and not one more.
      Require(sink.bytes.size() <= before + 30 + plan[at].name.size() + stored.size());
      break;
    }
    case kDataTooShort: {
      if (stored.empty()) return;  // nothing to leave out
      std::string shorter = stored.substr(0, stored.size() - 1 - bytes % stored.size());
      Require(WriteEntry(zip, plan[at].name, e, shorter, piece, &reason));
      before = sink.bytes.size();
      bool ok = at + 1 < plan.size()
                    ? EntryFor(plan[at + 1], &e, &stored) && zip.Begin(plan[at + 1].name, e, &reason)
                    : zip.Finish([&](size_t i) { return plan[i].name; }, &reason);
      RequireRefused(ok, reason, "an entry ended before its data", sink, before);
      break;
    }
    case kSinkFails: {
      bool ok = WriteEntry(zip, plan[at].name, e, stored, piece, &reason);
      for (size_t i = at + 1; ok && i < plan.size(); i++)
        ok = EntryFor(plan[i], &e, &stored) && WriteEntry(zip, plan[i].name, e, stored, piece, &reason);
      if (ok) ok = zip.Finish([&](size_t i) { return plan[i].name; }, &reason);
      if (ok) return Require(!sink.refused && sink.finished);  // the archive fitted the room
      Require(sink.refused && reason == "the sink is full" && !sink.finished);
      break;
    }
    case kNameChanged: {
      // Its length differs: the directory's offsets would not be the headers'.
      std::string other = plan[at].name + std::string(1 + bytes % 3, 'z');
      bool ok = WriteEntry(zip, plan[at].name, e, stored, piece, &reason);
      for (size_t i = at + 1; ok && i < plan.size(); i++)
        ok = EntryFor(plan[i], &e, &stored) && WriteEntry(zip, plan[i].name, e, stored, piece, &reason);
      Require(ok);
      ok = zip.Finish([&](size_t i) { return i == at ? other : plan[i].name; }, &reason);
      Require(!ok && reason == "an entry's name changed since its header" && !sink.finished);
      break;
    }
    case kNoFault:
    case kFaults:
      return;
  }
  RequireStaysRefused(zip, sink, plan);
}

}  // namespace

// libarchive turns each entry's DOS time into a time_t by mktime, which
// without TZ looks at /etc/localtime again every time: most of a run of
// 65,535 entries went on those stat calls.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("TZ", "UTC0", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  uint32_t field[kInputFields];
  for (uint32_t &f : field) f = in.Next();
  bool many = ManyEntries(data, size);
  size_t count = many ? 0xFFFF + field[kCount] % kMoreEntries : field[kCount] % kMostEntries;
  size_t largest = many ? 1 : size_t(1) << (field[kLargest] % 17);
  size_t piece = field[kPieces] % 4 == 3 ? 1 + field[kPieceSize] % 70000 : 0;
  uint16_t time = uint16_t(field[kDosTime]), date = uint16_t(field[kDosDate]);
  std::vector<PlannedEntry> plan = DrawPlan([&] { return in.Next(); }, count, largest);
  if (many)  // zlib's set-up of each deflated entry would be most of the run
    for (PlannedEntry &p : plan) p.deflated = false;
  uint32_t f = field[kFault] % kFaults;
  ZipFault fault = many || plan.empty() || f > kNameChanged ? kNoFault : ZipFault(f);
  if (fault == kNoFault)
    WriteAndReadBack(plan, time, date, piece);
  else
    WriteWithFault(plan, fault, field[kFaultAt] % plan.size(), field[kFaultBytes], time, date, piece);
  return 0;
}
