// Conversions running at once, each with its own private folder: to separate
// destinations every result is complete; to one shared destination the last
// rename wins, and a reader looking at it meanwhile never sees anything but a
// complete document.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "child.h"
#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"

namespace {

const int kProcesses = 8;
const int kPages = 30;

// Folders made directly in a folder, as inotify reports them.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string &dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0) ADD_FAILURE() << "inotify";
  }
  ~FolderWatch() { close(fd_); }
  // Every folder created since the last call, in order, repeats included.
  std::vector<std::string> Created() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char *p = buffer; p < buffer + n;) {
        const inotify_event *e = reinterpret_cast<const inotify_event *>(p);
        if (e->mask & IN_Q_OVERFLOW) ADD_FAILURE() << "inotify queue overflow";
        if ((e->mask & IN_CREATE) && (e->mask & IN_ISDIR)) names.push_back(e->name);
        p += sizeof(inotify_event) + e->len;
      }
    return names;
  }

 private:
  int fd_;
};

// True when `bytes` is a whole ZIP archive of a document, every entry read
// and checked.
bool CompleteArchive(const std::string &bytes) {
  std::string why;
  return ReadPackageBytes(bytes, &why).size() == size_t(8 + 3 * kPages);
}

class Concurrency : public testing::Test {
 protected:
  void SetUp() override {
    tmpdir = tree / "tmp";
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0755), 0);
    for (int p = 0; p < kProcesses; p++) {  // each process its own picture
      JpegSpec spec;
      spec.width = 500 + p, spec.height = 400, spec.quality = 95;
      spec.content = JpegContent::kGradient;
      pictures.push_back(MakeJpeg(spec));
      WriteFileBytes(Picture(p), pictures.back());
    }
  }
  std::string Picture(int p) { return tree / ("picture" + std::to_string(p) + ".jpg"); }

  // Runs every process at once (they wait on one gate), process p to destination(p).
  std::vector<ChildResult> RunAll(std::string (*destination)(const ScratchDir &, int)) {
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    std::vector<ChildSpec> specs(kProcesses);
    std::vector<std::unique_ptr<ScratchDir>> outputs;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; p++) {
      outputs.emplace_back(new ScratchDir);
      ChildSpec &s = specs[size_t(p)];
      s.argv = {TOXPS_XPSHOST, "convert", destination(tree, p)};
      for (int i = 0; i < kPages; i++) s.argv.push_back(Picture(p));
      s.env["TMPDIR"] = tmpdir;
      if (!unnamed) {  // as on a file system without unnamed files: each a private folder
        s.env["LD_PRELOAD"] = TOXPS_NO_UNNAMED_FILES;
        const char *asan = getenv("ASAN_OPTIONS");
        s.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
      }
      s.output = outputs.back()->path();
      s.gate = gate[0];
      s.gateWriter = gate[1];
      pids.push_back(StartChild(s));
    }
    close(gate[0]);
    close(gate[1]);  // all start now
    std::vector<ChildResult> results;
    for (int p = 0; p < kProcesses; p++) results.push_back(WaitChild(pids[size_t(p)], specs[size_t(p)]));
    return results;
  }

  // The picture whose pages `path` holds, or -1 when it is not one process's complete document.
  int Author(const std::string &path) {
    std::vector<PackageEntry> entries = ReadPackage(path);
    if (entries.size() != size_t(8 + 3 * kPages)) return -1;
    ExpectFixedParts(entries);
    for (int p = 0; p < kProcesses; p++) {
      int pages = 0;
      for (const PackageEntry &e : entries)
        if (e.name.rfind("Documents/1/Resources/Images/", 0) == 0 && e.data == pictures[size_t(p)]) pages++;
      if (pages == kPages) return p;
    }
    return -1;
  }

  // The private folders made meanwhile: one per process, never a name twice;
  // none where the archives are written unnamed.
  void ExpectOwnFolders(const std::vector<std::string> &created) {
    if (unnamed) {
      EXPECT_EQ(created, std::vector<std::string>());
      return;
    }
    std::set<std::string> distinct(created.begin(), created.end());
    EXPECT_EQ(created.size(), size_t(kProcesses));
    EXPECT_EQ(distinct.size(), created.size()) << "a temporary name was used twice";
    for (const std::string &name : created) EXPECT_EQ(name.rfind("XPS", 0), 0u) << name;
    TreeSnapshot s = Snapshot(tmpdir);
    EXPECT_TRUE(s.empty()) << TreeDifferences({}, s);
  }

  ScratchDir tree;
  std::string tmpdir;
  std::vector<std::string> pictures;
  bool unnamed = false;  // the archives written unnamed beside their destination
};

std::string Own(const ScratchDir &t, int p) { return t / ("out" + std::to_string(p) + ".xps"); }
std::string Shared(const ScratchDir &t, int) { return t / "shared.xps"; }

TEST_F(Concurrency, SeparateDestinationsAreEachComplete) {
  for (bool u : {false, true}) {
  SCOPED_TRACE(u ? "unnamed" : "private folders");
  unnamed = u;
  FolderWatch watch(tmpdir);
  std::vector<ChildResult> results = RunAll(Own);
  for (int p = 0; p < kProcesses; p++) {
    EXPECT_EQ(results[size_t(p)].status, 0) << results[size_t(p)].err;
    EXPECT_EQ(Author(Own(tree, p)), p);
  }
  ExpectOwnFolders(watch.Created());
  }
}

TEST_F(Concurrency, SharedDestinationIsAlwaysOneWholeDocument) {
  ChildSpec first;
  ScratchDir output;
  first.argv = {TOXPS_XPSHOST, "convert", Shared(tree, 0)};
  for (int i = 0; i < kPages; i++) first.argv.push_back(Picture(0));
  first.output = output.path();
  first.env["TMPDIR"] = tmpdir;
  ASSERT_EQ(RunChild(first).status, 0);

  for (bool u : {false, true}) {
  SCOPED_TRACE(u ? "unnamed" : "private folders");
  unnamed = u;
  FolderWatch watch(tmpdir);
  std::atomic<bool> done(false);
  std::atomic<int> reads(0), broken(0);
  std::thread reader([&] {
    while (!done) {
      reads++;
      if (!CompleteArchive(ReadFileBytes(Shared(tree, 0)))) broken++;
    }
  });
  std::vector<ChildResult> results = RunAll(Shared);
  done = true;
  reader.join();
  for (const ChildResult &r : results) EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  EXPECT_GE(Author(Shared(tree, 0)), 0);
  ExpectOwnFolders(watch.Created());
  std::vector<std::string> beside;
  for (const auto &entry : Snapshot(tree.path()))
    if (entry.first.find('/') == std::string::npos && entry.first.rfind("picture", 0) != 0)
      beside.push_back(entry.first);
  EXPECT_EQ(beside, std::vector<std::string>{"shared.xps"}) << "left beside the destination";
  }
}

}  // namespace
