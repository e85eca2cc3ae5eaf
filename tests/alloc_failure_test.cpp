// Out of memory inside the writer: each C++ allocation of a ToXPS call fails
// in turn. The call must answer false and "ToXPS:FAIL", never let an
// exception reach Lua, leave the state usable and leave no document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "lua_state.h"
#include "package_reader.h"
#include "scoped_env.h"

namespace {

long armed = -1;  // allocations left before the next one fails; -1 never

bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void *operator new(size_t size) {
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

}  // namespace
