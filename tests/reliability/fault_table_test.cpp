// Every way a conversion can fail ends the same way: the script gets false,
// "ToXPS:FAIL" and the reason, standard error has one line from the writer
// naming the problem with that reason, and the file tree is exactly as it was: the destination as it was
// (or still absent) and nothing temporary left, in TMPDIR or beside the
// destination.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "child.h"
#include "files.h"
#include "jpeg_fixture.h"
#include "png_fixture.h"
#include "package_reader.h"

namespace {

// "%00" in a name stands for a zero byte, which no command line can carry.
const char kScript[] =
    "local names = {...}\n"
    "for i, v in ipairs(names) do names[i] = v:gsub('%%00', '\\0') end\n"
    "local ok, why = ToXPS(table.remove(names, 1), names)\n"
    "print(ok)\n"
    "if why then io.write('why: ', why, '\\n') end";
const char kOldDocument[] = "PK\x03\x04 the old document\n\x00\xFF";
const std::string kFailed = "registered - XPS plug-in\nToXPS:FAIL\nfalse\n";

struct Scene {
  std::string root;  // the row's own tree
  std::string tmpdir, destination;
  std::vector<std::string> sources;
  std::vector<std::pair<std::string, mode_t>> modes;  // applied last
  // As root only: given to the unprivileged user, and kept by root when the
  // rest of the tree is given to it.
  std::vector<std::string> givenAway, keptByRoot;
  long long fileSizeLimit = -1;
  int processors = 0;             // when > 0, the child runs on that many
  bool destinationFixed = false;  // made by the row, or it cannot exist
  bool otherFileSystem = false;   // TMPDIR on another file system than the destination
  // As on a file system without unnamed files, where the archive is written
  // in a private folder under TMPDIR (else TMPDIR is never used).
  bool privateFolder = false;

  std::string At(const std::string &name) const { return root + "/" + name; }
  void Put(const std::string &name, const std::string &bytes) { WriteFileBytes(At(name), bytes); }
  void Folder(const std::string &name) { mkdir(At(name).c_str(), 0755); }
  void Source(const std::string &name) { sources.push_back(At(name)); }
};

std::string Jpeg() { return MakeJpeg(JpegSpec()); }

// Two dozen pictures, of which half fit under the scene's file-size limit.
void PastTheFileSizeLimit(Scene &s) {
  JpegSpec big;
  big.width = 600, big.height = 400, big.quality = 100;
  big.content = JpegContent::kGradient;
  std::string bytes = MakeJpeg(big);
  s.Put("big.jpg", bytes);
  for (int i = 0; i < 24; i++) s.Source("big.jpg");
  s.fileSizeLimit = (long long)(bytes.size()) * 12;
}

std::string Png() {
  PngSpec spec;
  spec.pixels.assign(spec.RowBytes() * size_t(spec.height), 0);
  return MakePng(spec);
}

// A listening socket's name in the tree; the socket itself is closed again.
void Socket(const std::string &path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ADD_FAILURE() << "socket path too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path;
  close(fd);
}

// A destination the row makes itself, that no old document can stand in for.
void Destination(Scene &s, const std::string &name) {
  s.destination = s.At(name);
  s.destinationFixed = true;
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
    {"source missing", false, {"page 2: '", "missing.jpg': No such file or directory"},
     [](Scene &s) { GoodFirst(s); s.Source("missing.jpg"); }},
    {"source empty", false, {"page 2: '", "empty.jpg': an empty file"},
     [](Scene &s) { GoodFirst(s); s.Put("empty.jpg", ""); s.Source("empty.jpg"); }},
    {"source neither JPEG nor PNG", false, {"page 2: '", "picture.gif': ", "JPEG", "PNG"},
     [](Scene &s) { GoodFirst(s); s.Put("picture.gif", "no picture at all"); s.Source("picture.gif"); }},
    {"PNG cut short in its header", false, {"page 2: '", "cut.png': ", "cut short"},
     [](Scene &s) { GoodFirst(s); s.Put("cut.png", Png().substr(0, 20)); s.Source("cut.png"); }},
    {"JPEG cut short in its header", false, {"page 2: '", "cut.jpg': JPEG datastream contains no image"},
     [](Scene &s) { GoodFirst(s); s.Put("cut.jpg", Jpeg().substr(0, 100)); s.Source("cut.jpg"); }},
    {"source a folder", false, {"page 2: '", "folder.jpg': Is a directory"},
     [](Scene &s) { GoodFirst(s); s.Folder("folder.jpg"); s.Source("folder.jpg"); }},
    {"source a FIFO", false, {"page 2: '", "pipe.jpg': Not a regular file"},  // no writer: opening it would wait for one
     [](Scene &s) { GoodFirst(s); mkfifo(s.At("pipe.jpg").c_str(), 0644); s.Source("pipe.jpg"); }},
    {"source unreadable", true, {"page 2: '", "locked.jpg': Permission denied"},
     [](Scene &s) {
       GoodFirst(s);
       s.Put("locked.jpg", Jpeg());
       s.Source("locked.jpg");
       s.modes.push_back({s.At("locked.jpg"), 0});
     }},
    // A name that is not UTF-8 is shown escaped, never its raw bytes.
    {"source named in Latin-1 missing", false, {"page 2: '", "caf\\xE9.jpg': No such file or directory"},
     [](Scene &s) { GoodFirst(s); s.Put("cafe.jpg", Jpeg()); s.Source("caf\xE9.jpg"); }},
    {"destination folder missing", false, {"no-such-folder/out.xps': No such file or directory"},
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
    {"destination folder read-only", true, {"readonly/out.xps': Permission denied"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("readonly");
       s.destination = s.At("readonly/out.xps");
       s.modes.push_back({s.At("readonly"), 0555});
     }},
    {"TMPDIR missing", false, {"gone/': No such file or directory"},
     [](Scene &s) { GoodFirst(s); s.tmpdir = s.At("gone"); s.privateFolder = true; }},
    {"TMPDIR named in Latin-1 missing", false, {"a private folder in '", "/gone\\xFF/': No such file"},
     [](Scene &s) { GoodFirst(s); s.tmpdir = s.At("gone\xFF"); s.privateFolder = true; }},
    {"TMPDIR not writable", true, {"sealed/': Permission denied"},
     [](Scene &s) {
       GoodFirst(s);
       s.Folder("sealed");
       s.tmpdir = s.At("sealed");
       s.privateFolder = true;
       s.modes.push_back({s.tmpdir, 0555});
     }},
    // SIGXFSZ at its default, as from a shell: the write fails instead of
    // ending the host, on the caller's thread (one processor: no writer
    // thread) as on the writer's.
    {"file-size limit reached while writing", false, {"File too large"}, PastTheFileSizeLimit},
    {"file-size limit reached while writing, on one processor", false, {"File too large"},
     [](Scene &s) { PastTheFileSizeLimit(s); s.processors = 1; }},
    {"destination folder read-only, TMPDIR on another file system", true,
     {"readonly/out.xps': Permission denied"},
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
    // Special files stay what they are: writing a ZIP over /dev/null as root
    // would break the system.
    {"destination a device node", false, {"device': Not a regular file"},
     [](Scene &s) {
       GoodFirst(s);
       Destination(s, "device");
       if (mknod(s.destination.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)  // not root
         symlink("/dev/full", s.destination.c_str());
     }},
    {"destination a link to /dev/null", false, {"null.xps': Not a regular file"},
     [](Scene &s) { GoodFirst(s); Destination(s, "null.xps"); symlink("/dev/null", s.destination.c_str()); }},
    {"destination a FIFO", false, {"fifo.xps': Not a regular file"},
     [](Scene &s) { GoodFirst(s); Destination(s, "fifo.xps"); mkfifo(s.destination.c_str(), 0644); }},
    {"destination a socket", false, {"socket.xps': Not a regular file"},
     [](Scene &s) { GoodFirst(s); Destination(s, "socket.xps"); Socket(s.destination); }},
    {"destination's folder a file", false, {"file/out.xps': Not a directory"},
     [](Scene &s) { GoodFirst(s); s.Put("file", "x"); Destination(s, "file/out.xps"); }},
    {"destination a missing folder with a slash", false, {"missing/': No such file or directory"},
     [](Scene &s) { GoodFirst(s); Destination(s, "missing/"); }},
    {"destination with a zero byte", false, {"the name holds a zero byte"},
     [](Scene &s) { GoodFirst(s); Destination(s, "cut%00.xps"); }},
    {"source with a zero byte", false, {"page 2: '", "good.jpg", "the name holds a zero byte"},
     [](Scene &s) { GoodFirst(s); s.Source("good.jpg%00junk"); }},
};

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The writer's lines start "toxps: "; the probe's and libjpeg's do not.
// The writer's one line names the problem; `line` (when given) gets it.
void ExpectOneLineNaming(const std::string &err, const std::vector<std::string> &problem,
                         std::string *line = nullptr) {
  std::vector<std::string> own;
  for (const std::string &l : Lines(err))
    if (l.rfind("toxps: ", 0) == 0) own.push_back(l);
  ASSERT_EQ(own.size(), 1u) << "standard error:\n" << err;
  for (const std::string &word : problem)
    EXPECT_NE(own[0].find(word), std::string::npos) << "'" << word << "' not in: " << own[0];
  if (line) *line = own[0];
}

// The script got false, the status text and, as the reason, what the line says.
void ExpectFailedWithTheLine(const ChildResult &r, const std::vector<std::string> &problem) {
  std::string line;
  ExpectOneLineNaming(r.err, problem, &line);
  if (!line.empty()) { EXPECT_EQ(r.out, kFailed + "why: " + line.substr(7) + "\n"); }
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
  for (const std::string &path : s.givenAway) GiveToUnprivileged(path);
  for (const std::string &path : s.keptByRoot) EXPECT_EQ(lchown(path.c_str(), 0, 0), 0) << path;
  for (const auto &m : s.modes) chmod(m.first.c_str(), m.second);
}

ChildResult Convert(const FaultRow &row, const Scene &s, const ScratchDir &output) {
  ChildSpec spec;
  spec.argv = {PublicHost().host, "-e", kScript, s.destination};
  spec.argv.insert(spec.argv.end(), s.sources.begin(), s.sources.end());
  spec.env["TMPDIR"] = s.tmpdir;
  if (s.privateFolder || s.otherFileSystem) {  // the copy across file systems only happens from there
    spec.env["LD_PRELOAD"] = PublicHost().noUnnamedFiles;
    const char *asan = getenv("ASAN_OPTIONS");  // the sanitizer's runtime then comes second
    spec.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  }
  spec.output = output.path();
  spec.unprivileged = row.unprivileged;
  spec.fileSizeLimit = s.fileSizeLimit;
  spec.processors = s.processors;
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
  ExpectFailedWithTheLine(r, row.problem);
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

// Two users meet in a sticky folder anyone may write (a shared /tmp): the
// rows need root, which makes the other user's files and links.
void SharedFolder(Scene &s) {
  s.Folder("shared");
  s.modes.push_back({s.At("shared"), 01777});
  s.keptByRoot.push_back(s.At("shared"));
}

const FaultRow kSharedFolderRows[] = {
    // Known before the work: the message names the destination, not the
    // missing picture the plan reaches first.
    {"destination another user's file in a sticky folder", true,
     {"shared/out.xps': Operation not permitted"},
     [](Scene &s) {
       GoodFirst(s);
       s.Source("missing.jpg");
       SharedFolder(s);
       Destination(s, "shared/out.xps");
       s.Put("shared/out.xps", kOldDocument);
       s.keptByRoot.push_back(s.destination);
     }},
    // The kernel follows no such link for root (fs.protected_symlinks), and
    // neither does the writer, to an existing file or to a new one.
    {"destination a link another user planted in a sticky folder", false,
     {"shared/out.xps': Permission denied"},
     [](Scene &s) {
       GoodFirst(s);
       SharedFolder(s);
       s.Put("victim.xps", kOldDocument);
       Destination(s, "shared/out.xps");
       symlink("../victim.xps", s.destination.c_str());
       s.givenAway.push_back(s.destination);
     }},
    {"destination a dangling link another user planted in a sticky folder", false,
     {"shared/out.xps': Permission denied"},
     [](Scene &s) {
       GoodFirst(s);
       SharedFolder(s);
       Destination(s, "shared/out.xps");
       symlink("../new.xps", s.destination.c_str());
       s.givenAway.push_back(s.destination);
     }},
};

class SharedFolderFaults : public testing::TestWithParam<size_t> {};

TEST_P(SharedFolderFaults, FailsCleanly) {
  std::string why;
  if (getuid() != 0 || !CanDropPrivileges(&why)) GTEST_SKIP() << "needs root and a user to give files to";
  RunRow(kSharedFolderRows[GetParam()], false);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedFolderFaults,
                         testing::Range(size_t(0), sizeof kSharedFolderRows / sizeof kSharedFolderRows[0]),
                         [](const testing::TestParamInfo<size_t> &info) {
                           std::string name;
                           for (const char *c = kSharedFolderRows[info.param].name; *c; c++)
                             name += isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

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

// The command under a file-size limit, on one processor (so on its own
// thread): the write fails with the reason, into a file as into standard
// output (which then holds what was streamed), and leaves nothing.
TEST(FileSizeLimitCommand, FailsWithTheReasonAndLeavesNothing) {
  for (std::string destination : {"out.xps", "-"}) {
    SCOPED_TRACE(destination);
    ScratchDir tree, output;
    Scene s;
    s.root = tree.path();
    s.Folder("tmp");
    s.tmpdir = s.At("tmp");
    PastTheFileSizeLimit(s);
    ChildSpec spec;
    // The same picture many times, each stored, so that the document grows
    // past the limit.
    spec.argv = {TOXPS_COMMAND, "-q", "--store-once=false", "-o",
                 destination == "-" ? destination : s.At(destination)};
    spec.argv.insert(spec.argv.end(), s.sources.begin(), s.sources.end());
    spec.env["TMPDIR"] = s.tmpdir;
    spec.output = output.path();
    spec.fileSizeLimit = s.fileSizeLimit;
    spec.processors = 1;
    spec.secondsLimit = 60;
    TreeSnapshot before = Snapshot(s.root);
    ChildResult r = RunChild(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    if (destination != "-") {
      EXPECT_EQ(r.out, "");
    }
    ExpectOneLineNaming(r.err, {"File too large"});
    EXPECT_EQ(TreeDifferences(before, Snapshot(s.root)), "");
  }
}

// A folder whose path under `root` is `length` bytes long, made one
// component at a time: no single call takes a path that long. Gives an open
// descriptor of it to look inside, or -1.
int DeepFolder(const std::string &root, size_t length, std::string *path) {
  *path = root;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0 && path->size() < length) {
    size_t left = length - path->size() - 1;  // after the slash
    std::string name(left <= 255 ? left : 200, 'd');
    int next = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
    *path += "/" + name;
  }
  return fd;
}

std::vector<std::string> EntriesAt(int folder) {
  std::vector<std::string> names;
  DIR *d = fdopendir(dup(folder));
  if (!d) return {"(unreadable)"};
  while (dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  return names;
}

// TMPDIR at and near the longest path the system takes: the private folder
// and the archive's name in it each pass the limit at their own length. Every length works or fails with the
// writer's one line, and leaves nothing in TMPDIR or beside the destination.
TEST(LongTemporaryFolder, EveryLengthWorksOrFailsCleanly) {
  const FaultRow control = {"TMPDIR near the path limit", false, {}, GoodFirst};
  for (size_t length = 4060; length <= 4096; length++) {
    SCOPED_TRACE("TMPDIR of " + std::to_string(length) + " bytes");
    ScratchDir tree, output;
    Scene s;
    ASSERT_TRUE(Arrange(control, true, tree, s));
    int tmpdir = DeepFolder(tree.path(), length, &s.tmpdir);
    ASSERT_GE(tmpdir, 0);
    ASSERT_EQ(s.tmpdir.size(), length);
    TreeSnapshot before = Snapshot(s.root);
    ChildResult r = Convert(control, s, output);
    TreeSnapshot after = Snapshot(s.root);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.out.compare(0, kFailed.size(), kFailed) == 0) {
      ExpectFailedWithTheLine(r, {"File name too long"});
    } else {
      EXPECT_EQ(r.out, "registered - XPS plug-in\nToXPS:OK\ntrue\n") << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(ReadPackage(s.destination).size(), 11u);
      before.erase("out.xps");
      after.erase("out.xps");
    }
    EXPECT_EQ(TreeDifferences(before, after), "");
    EXPECT_EQ(EntriesAt(tmpdir), std::vector<std::string>()) << "in TMPDIR";
    close(tmpdir);
  }
}

}  // namespace
