// Every way a conversion can fail ends the same way: the script gets false and
// "ToXPS:FAIL", standard error has one line from the writer naming the
// problem, and the file tree is exactly as it was: the destination as it was
// (or still absent) and nothing temporary left, in TMPDIR or beside the
// destination.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "child.h"
#include "files.h"
#include "jpeg_fixture.h"
#include "png_fixture.h"

namespace {

const char kScript[] = "local d = ...; print(ToXPS(d, {select(2, ...)}))";
const char kOldDocument[] = "PK\x03\x04 the old document\n\x00\xFF";
const std::string kFailed = "registered - XPS plug-in\nToXPS:FAIL\nfalse\n";

struct Scene {
  std::string root;  // the row's own tree
  std::string tmpdir, destination;
  std::vector<std::string> sources;
  std::vector<std::pair<std::string, mode_t>> modes;  // applied last
  long long fileSizeLimit = -1;
  bool destinationFixed = false;  // made by the row, or it cannot exist
  bool otherFileSystem = false;   // TMPDIR on another file system than the destination

  std::string At(const std::string &name) const { return root + "/" + name; }
  void Put(const std::string &name, const std::string &bytes) { WriteFileBytes(At(name), bytes); }
  void Folder(const std::string &name) { mkdir(At(name).c_str(), 0755); }
  void Source(const std::string &name) { sources.push_back(At(name)); }
};

std::string Jpeg() { return MakeJpeg(JpegSpec()); }

std::string Png() {
  PngSpec spec;
  spec.pixels.assign(spec.RowBytes() * size_t(spec.height), 0);
  return MakePng(spec);
}

// The first page is always fine: a fault fails the call wherever it sits.
void GoodFirst(Scene &s) {
  s.Put("good.jpg", Jpeg());
  s.Source("good.jpg");
}

struct FaultRow {
  const char *name;
  bool unprivileged;  // root's permissions would hide the fault
  std::vector<std::string> problem;  // what the writer's line must name
  void (*arrange)(Scene &);
};

const FaultRow kRows[] = {
    {"source missing", false, {"page 2", "missing.jpg"},
     [](Scene &s) { GoodFirst(s); s.Source("missing.jpg"); }},
    {"source empty", false, {"page 2", "empty.jpg"},
     [](Scene &s) { GoodFirst(s); s.Put("empty.jpg", ""); s.Source("empty.jpg"); }},
    {"source a PNG", false, {"page 2", "picture.png"},
     [](Scene &s) { GoodFirst(s); s.Put("picture.png", Png()); s.Source("picture.png"); }},
    {"JPEG cut short in its header", false, {"page 2", "cut.jpg"},
     [](Scene &s) { GoodFirst(s); s.Put("cut.jpg", Jpeg().substr(0, 100)); s.Source("cut.jpg"); }},
    {"source a folder", false, {"page 2", "folder.jpg"},
     [](Scene &s) { GoodFirst(s); s.Folder("folder.jpg"); s.Source("folder.jpg"); }},
    {"source a FIFO", false, {"page 2", "pipe.jpg"},  // no writer: opening it would wait for one
     [](Scene &s) { GoodFirst(s); mkfifo(s.At("pipe.jpg").c_str(), 0644); s.Source("pipe.jpg"); }},
    {"source unreadable", true, {"page 2", "locked.jpg"},
     [](Scene &s) {
       GoodFirst(s);
       s.Put("locked.jpg", Jpeg());
       s.Source("locked.jpg");
       s.modes.push_back({s.At("locked.jpg"), 0});
     }},
    {"source name not UTF-8", false, {"page 2", "bad\xFF.jpg", "UTF-8"},
     [](Scene &s) { GoodFirst(s); s.Put("bad\xFF.jpg", Jpeg()); s.Source("bad\xFF.jpg"); }},
    {"destination folder missing", false, {"no-such-folder/out.xps"},
     [](Scene &s) {
       GoodFirst(s);
       s.destination = s.At("no-such-folder/out.xps");
       s.destinationFixed = true;
     }},
    {"destination a folder", false, {"folder.xps"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("folder.xps");
       s.destination = s.At("folder.xps");
       s.destinationFixed = true;
     }},
    {"destination folder read-only", true, {"readonly/out.xps"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("readonly");
       s.destination = s.At("readonly/out.xps");
       s.modes.push_back({s.At("readonly"), 0555});
     }},
    {"TMPDIR missing", false, {"gone"},
     [](Scene &s) { GoodFirst(s); s.tmpdir = s.At("gone"); }},
    {"TMPDIR not writable", true, {"sealed"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("sealed");
       s.tmpdir = s.At("sealed");
       s.modes.push_back({s.tmpdir, 0555});
     }},
    {"file-size limit reached while writing", false, {"File too large"},
     [](Scene &s) {
       JpegSpec big;
       big.width = 600, big.height = 400, big.quality = 100;
       big.content = JpegContent::kGradient;
       std::string bytes = MakeJpeg(big);
       s.Put("big.jpg", bytes);
       for (int i = 0; i < 24; i++) s.Source("big.jpg");
       s.fileSizeLimit = (long long)(bytes.size()) * 12;  // half the images fit
     }},
    {"destination folder read-only, TMPDIR on another file system", true, {"readonly/out.xps"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("readonly");
       s.destination = s.At("readonly/out.xps");
       s.modes.push_back({s.At("readonly"), 0555});
       s.otherFileSystem = true;
     }},
    {"destination a folder, TMPDIR on another file system", false, {"folder.xps"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("folder.xps");
       s.destination = s.At("folder.xps");
       s.destinationFixed = true;
       s.otherFileSystem = true;
     }},
};

// A folder on a file system other than /tmp's, or "" with the reason in *why.
std::string OtherFileSystemParent(std::string *why) {
  struct stat here, there;
  if (stat("/tmp", &here) != 0 || stat("/dev/shm", &there) != 0 || access("/dev/shm", W_OK) != 0) {
    *why = "no writable /dev/shm";
    return "";
  }
  if (here.st_dev == there.st_dev) {
    *why = "/dev/shm is on the same file system as /tmp";
    return "";
  }
  return "/dev/shm";
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The writer's lines start "toxps: "; the probe's and libjpeg's do not.
void ExpectOneLineNaming(const std::string &err, const std::vector<std::string> &problem) {
  std::vector<std::string> own;
  for (const std::string &line : Lines(err))
    if (line.rfind("toxps: ", 0) == 0) own.push_back(line);
  ASSERT_EQ(own.size(), 1u) << "standard error:\n" << err;
  for (const std::string &word : problem)
    EXPECT_NE(own[0].find(word), std::string::npos) << "'" << word << "' not in: " << own[0];
}

class FaultTable : public testing::TestWithParam<size_t> {};

// The row's tree, with the old destination when `existing`, owned and moded
// as the row needs; false when the row has no such variant.
bool Arrange(const FaultRow &row, bool existing, const ScratchDir &tree, Scene &s) {
  s.root = tree.path();
  s.Folder("tmp");
  s.tmpdir = s.At("tmp");
  s.destination = s.At("out.xps");
  row.arrange(s);
  if (existing && s.destinationFixed) return false;
  if (existing) WriteFileBytes(s.destination, std::string(kOldDocument, sizeof kOldDocument));
  return true;
}

void Finish(const FaultRow &row, const Scene &s, const ScratchDir *other) {
  if (row.unprivileged) {
    GiveToUnprivileged(s.root);
    if (other) GiveToUnprivileged(other->path());
  }
  for (const auto &m : s.modes) chmod(m.first.c_str(), m.second);
}

ChildResult Convert(const FaultRow &row, const Scene &s, const ScratchDir &output) {
  ChildSpec spec;
  spec.argv = {PublicHost().host, "-e", kScript, s.destination};
  spec.argv.insert(spec.argv.end(), s.sources.begin(), s.sources.end());
  spec.env["TMPDIR"] = s.tmpdir;
  spec.output = output.path();
  spec.unprivileged = row.unprivileged;
  spec.fileSizeLimit = s.fileSizeLimit;
  spec.secondsLimit = 60;
  return RunChild(spec);
}

void RunRow(const FaultRow &row, bool existing) {
  ScratchDir tree, output;
  std::unique_ptr<ScratchDir> other;
  Scene s;
  if (!Arrange(row, existing, tree, s)) return;
  if (s.otherFileSystem) {
    std::string why, parent = OtherFileSystemParent(&why);
    if (parent.empty()) GTEST_SKIP() << why;
    other.reset(new ScratchDir(parent));
    s.tmpdir = other->path();
  }
  Finish(row, s, other.get());
  TreeSnapshot before = Snapshot(s.root), otherBefore = other ? Snapshot(other->path()) : TreeSnapshot();
  ChildResult r = Convert(row, s, output);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;  // the script itself ran to its end
  EXPECT_EQ(r.out, kFailed) << r.err;
  ExpectOneLineNaming(r.err, row.problem);
  EXPECT_EQ(TreeDifferences(before, Snapshot(s.root)), "");
  if (other) {
    EXPECT_EQ(TreeDifferences(otherBefore, Snapshot(other->path())), "") << "in TMPDIR";
  }
}

TEST_P(FaultTable, FailsCleanly) {
  const FaultRow &row = kRows[GetParam()];
  std::string why;
  if (row.unprivileged && !CanDropPrivileges(&why)) GTEST_SKIP() << why;
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing destination" : "no destination before");
    RunRow(row, existing);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

std::string RowName(const testing::TestParamInfo<size_t> &info) {
  std::string name;
  for (const char *c = kRows[info.param].name; *c; c++)
    name += isalnum((unsigned char)*c) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, testing::Range(size_t(0), sizeof kRows / sizeof kRows[0]),
                         RowName);

// The same harness with nothing wrong, as the unprivileged user: the rows
// above fail because of their fault, not because of the harness.
TEST(FaultTableControl, UnprivilegedConversionSucceeds) {
  std::string why;
  if (!CanDropPrivileges(&why)) GTEST_SKIP() << why;
  const FaultRow control = {"nothing wrong", true, {}, GoodFirst};
  ScratchDir tree, output;
  Scene s;
  ASSERT_TRUE(Arrange(control, false, tree, s));
  Finish(control, s, nullptr);
  TreeSnapshot before = Snapshot(s.root);
  ChildResult r = Convert(control, s, output);
  EXPECT_EQ(r.out, "registered - XPS plug-in\nToXPS:OK\ntrue\n") << r.err;
  EXPECT_EQ(r.err, "");
  before.erase("out.xps");
  TreeSnapshot after = Snapshot(s.root);
  EXPECT_EQ(after.count("out.xps"), 1u);
  after.erase("out.xps");
  EXPECT_EQ(TreeDifferences(before, after), "");
}

}  // namespace
