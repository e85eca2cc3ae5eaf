// Out of memory inside the writer: each C++ allocation of a ToXPS call fails
// in turn. The call must answer false and "ToXPS:FAIL", never let an
// exception reach Lua, leave the state usable and leave no document. And a
// helper short of memory: what it could not make is made again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <new>
#include <thread>

#include "files.h"
#include "host/bitmap_type.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "lua_show.h"
#include "lua_state.h"
#include "package_reader.h"
#include "package/text_feed.h"
#include "png_fixture.h"
#include "scoped_env.h"
#include "xps/plan.h"

namespace {

long armed = -1;  // allocations left before the next one fails; -1 never
// Allocations off the main thread (by the writer's helpers) fail one in
// `helpersFailEvery` while it is not 0.
std::atomic<unsigned> helpersFailEvery{0}, helperAllocations{0}, helperFailures{0};
const std::thread::id mainThread = std::this_thread::get_id();

bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void *operator new(size_t size) {
  if (unsigned every = helpersFailEvery.load())
    if (std::this_thread::get_id() != mainThread && ++helperAllocations % every == 0) {
      helperFailures++;
      throw std::bad_alloc();
    }
  if (armed == 0) {
    armed = -1;
    throw std::bad_alloc();
  }
  if (armed > 0) armed--;
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

// A failure anywhere fails the call; one in the last clean-up may not, but
// then the document is whole. Either way the temporary folder is left empty.
TEST(OutOfMemory, EveryFailedAllocationFailsTheCallCleanly) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
  ScopedEnv tmpdir("TMPDIR", (dir / "tmp").c_str());
  WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec()));
  std::string call = "ok = ToXPS('" + dir / "out.xps" + "', {'" + dir / "a.jpg" + "', '" +
                     dir / "a.jpg" + "'})";
  int failures = 0;
  for (long k = 0;; k++) {
    LuaState L;
    testing::internal::CaptureStderr();
    armed = k;
    L.Run(call);
    bool hit = armed == -1;
    armed = -1;
    std::string err = testing::internal::GetCapturedStderr();
    bool written = Exists(dir / "out.xps");
    bool ok = L.GlobalBool("ok");
    SCOPED_TRACE("allocation " + std::to_string(k));
    EXPECT_EQ(ok, written);
    EXPECT_EQ(L.Calls(), std::vector<std::string>{ok ? "ToXPS:OK" : "ToXPS:FAIL"});
    EXPECT_EQ(ListFolder(dir / "tmp"), std::vector<std::string>());
    if (!ok) {  // one line of the writer's, with the reason
      EXPECT_EQ(err.rfind("toxps: ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_TRUE(EndsWith(err, ": out of memory\n") || EndsWith(err, ": Malloc failure\n") ||
                  EndsWith(err, ": Cannot allocate memory\n"))
          << err;
    }
    if (written) {
      std::vector<PackageEntry> entries = ReadPackage(dir / "out.xps");
      EXPECT_EQ(entries.size(), 14u);
      ExpectFixedParts(entries);
    }
    L.Run("assert(ToXPS() == false)");  // the state still works
    unlink((dir / "out.xps").c_str());
    failures += !ok;
    if (!hit) break;  // the call needed fewer than k allocations
  }
  EXPECT_GT(failures, 10);
}

// LoadBitmap's header reading and decoders, short of memory at each step in
// turn: what it answers with memory enough, or nil and "out of memory", and
// never an exception into the engine. A file of no known kind has a reason
// long enough to need memory of its own.
TEST(OutOfMemory, LoadBitmapAnswersEveryFailedAllocation) {
  ScratchDir dir;
  PngSpec png;
  png.pixels.assign(png.RowBytes() * png.height, 100);
  WriteFileBytes(dir / "a.png", MakePng(png));
  WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec()));
  WriteFileBytes(dir / "a.bin", std::string(64, 'x'));
  int failures = 0;
  for (const char *name : {"a.jpg", "a.png", "a.bin"}) {
    const std::string call = "b, message = LoadBitmap('" + dir / name + "')",
                      shown = "b and b:Width() or message";
    std::string answer;
    {
      LuaState L;
      RegisterBitmapType(L);
      L.Run(call);
      answer = ShowResults(L, shown);
    }
    for (long k = 0;; k++) {
      LuaState L;
      RegisterBitmapType(L);
      armed = k;
      L.Run(call);
      bool hit = armed == -1;
      armed = -1;
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(k));
      std::string got = ShowResults(L, shown);
      if (got != answer) {
        EXPECT_NE(got.find("out of memory"), std::string::npos) << got;
        failures++;
      }
      if (!hit) break;
    }
  }
  EXPECT_GT(failures, 0);
}

// A helper that runs out of memory making a text leaves it unmade; the
// caller makes it again, and never hands out what that place in the ring
// held before (an earlier run's text, or none).
TEST(OutOfMemory, ATextAHelperFailedToMakeIsMadeAgain) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec()));
  SourceList sources(3000, dir / "a.jpg");  // runs enough to go round the ring
  PackagePlan plan;
  XpsError error;
  ASSERT_TRUE(PlanPackage(sources, nullptr, XpsOptions(), nullptr, 0, &plan, &error)) << error.Text();
  helperAllocations = helperFailures = 0;
  helpersFailEvery = 7;
  {
    TextFeed feed(plan, 2);
    for (size_t part = 0; part < plan.parts.size(); part++) {
      if (plan.parts[part].content == PartContent::kImage) continue;
      const std::string want = PartText(plan, plan.parts[part]);
      const MadeText &made = feed.Text(part);
      ASSERT_EQ(made.size, want.size()) << "part " << part;
      ASSERT_EQ(RawInflated(made.deflated), want) << "part " << part;
    }
  }
  helpersFailEvery = 0;
  EXPECT_GT(helperFailures.load(), 100u);  // the helpers did fail, and often
}

}  // namespace
