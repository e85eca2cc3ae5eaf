// The built toxps program end to end: exit statuses and messages, the
// document on standard output, long lists on standard input, the guard on a
// destination that is a picture, and the default document against the
// plug-in's through xpshost. Each run gets its own TMPDIR, which must be
// empty afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "decoded_reference.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "png_fixture.h"
#include "run_command.h"

namespace {

std::vector<std::string> SamplePaths() {
  std::vector<std::string> paths;
  for (const std::string &name : ListFolder(TOXPS_SAMPLES))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0)
      paths.push_back(std::string(TOXPS_SAMPLES) + "/" + name);
  return paths;
}

std::string Words(const std::vector<std::string> &words) {
  std::string line;
  for (const std::string &w : words) line += " " + ShellQuote(w);
  return line;
}

// The last line of a text that ends with a line end; "" without one.
std::string LastLine(const std::string &text) {
  if (text.empty() || text.back() != '\n') return "";
  size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

size_t Lines(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

bool HasEntry(const std::vector<PackageEntry> &entries, const std::string &name) {
  return std::any_of(entries.begin(), entries.end(), [&](const PackageEntry &e) { return e.name == name; });
}

std::vector<std::string> EntryNames(const std::vector<PackageEntry> &entries) {
  std::vector<std::string> names;
  for (const PackageEntry &e : entries) names.push_back(e.name);
  return names;
}

// A scratch folder holding the pictures, with a TMPDIR of its own.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "tmp").c_str(), 0700), 0);
    JpegSpec small;
    small.width = 8, small.height = 6;
    jpeg_ = MakeJpeg(small);
    WriteFileBytes(dir_ / "a.jpg", jpeg_);
    small.width = 6, small.height = 8;
    WriteFileBytes(dir_ / "b.jpg", MakeJpeg(small));
  }

  // Runs toxps in the scratch folder, after `before`; both are shell text.
  CommandResult Toxps(const std::string &args, const std::string &before = "") {
    return RunCommand("cd " + ShellQuote(dir_.path()) + " && " + before + " TMPDIR=" +
                      ShellQuote(dir_ / "tmp") + " " + ShellQuote(TOXPS_CLI) + " " + args);
  }
  std::string Path(const std::string &name) const { return dir_ / name; }
  bool Exists(const std::string &name) const { return access(Path(name).c_str(), F_OK) == 0; }
  void ExpectNoTemporaryLeft() { EXPECT_EQ(ListFolder(dir_ / "tmp"), std::vector<std::string>()); }

  ScratchDir dir_;
  std::string jpeg_;
};

PngSpec SmallPng() {
  PngSpec png;  // 3 x 2 RGB
  png.pixels.assign(png.RowBytes() * size_t(png.height), 90);
  return png;
}

TEST_F(Cli, UsageErrorsExitTwoWithOneLineAndAHint) {
  WriteFileBytes(Path("c.png"), MakePng(SmallPng()));
  WriteFileBytes(Path("d.gif"), std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
  WriteFileBytes(Path("empty.lst"), "");
  WriteFileBytes(Path("blank.lst"), "\n\r\n\n");
  WriteFileBytes(Path("nul.lst"), std::string("a.jpg\nb\0.jpg\n", 13));
  const struct {
    const char *args;
    const char *reason;
  } cases[] = {
    {"", "no destination"},
    {"a.jpg", "no destination"},
    {"-o out.xps", "no pictures given"},
    {"-o", "option '-o' needs a value"},
    {"-o out.xps a.jpg --margin", "option '--margin' needs a value"},
    {"--bogus -o out.xps a.jpg", "unknown option '--bogus'"},
    {"-x -o out.xps a.jpg", "unknown option '-x'"},
    {"--force=yes -o out.xps a.jpg", "option '--force' takes no value"},
    {"--pagesize A6 -o out.xps a.jpg", "bad page size 'A6'"},
    {"--pagesize 0x10mm -o out.xps a.jpg", "under 1 px"},
    {"--margin -1mm -o out.xps a.jpg", "bad length '-1mm'"},
    {"--margin 5in -o out.xps a.jpg", "leaves no room"},
    {"--fit stretch -o out.xps a.jpg", "bad fit 'stretch'"},
    {"--dpi 300x -o out.xps a.jpg", "bad resolution '300x'"},
    {"--title \"$(printf 'a\\001')\" -o out.xps a.jpg", "control character"},
    {"-o out.xps -", "can't be read from standard input"},
    {"--from-file empty.lst -o out.xps", "the list 'empty.lst' names no pictures"},
    {"--from-file blank.lst -o out.xps", "the list 'blank.lst' names no pictures"},
    {"--from-file - -o out.xps < /dev/null", "the list on standard input names no pictures"},
    {"--from-file nul.lst -o out.xps", "zero byte on line 2"},
    {"--from-file blank.lst -o out.xps a.jpg", "not both"},
    // An existing picture as the destination: the forgotten document name.
    {"-o b.jpg a.jpg", "the destination 'b.jpg' is a picture; --force replaces it"},
    {"-o c.png a.jpg", "the destination 'c.png' is a picture"},
    {"-o d.gif a.jpg", "the destination 'd.gif' is a picture"},  // any kind the writer takes
  };
  const std::vector<std::string> before = ListFolder(dir_.path());
  const std::string b = ReadFileBytes(Path("b.jpg"));
  for (const auto &c : cases) {
    CommandResult r = Toxps(c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err.compare(0, 7, "toxps: "), 0) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("\nTry 'toxps --help' for more information.\n"), std::string::npos) << c.args;
    EXPECT_EQ(Lines(r.err), 2u) << c.args << ": " << r.err;
  }
  EXPECT_EQ(ListFolder(dir_.path()), before);
  EXPECT_EQ(ReadFileBytes(Path("a.jpg")), jpeg_);
  EXPECT_EQ(ReadFileBytes(Path("b.jpg")), b);
  ExpectNoTemporaryLeft();
}

// A SOURCE_DATE_EPOCH the programs cannot take is the caller's slip, told
// before any work: toxps and xpshost convert end as on a usage error, and
// the plug-in's call fails with the same reason.
TEST_F(Cli, AMalformedSourceDateEpochIsAUsageError) {
  const std::string host = ShellQuote(TOXPS_XPSHOST);
  for (const char *epoch : {"1700000000x", "", "-1", " 1", "1e9", "99999999999999999999"}) {
    const std::string set = "SOURCE_DATE_EPOCH=" + ShellQuote(epoch);
    const std::string reason = "SOURCE_DATE_EPOCH '" + std::string(epoch) + "' is ";
    CommandResult r = Toxps("-o out.xps a.jpg", set);
    EXPECT_EQ(r.status, 2) << epoch << ": " << r.err;
    EXPECT_EQ(r.err.rfind("toxps: " + reason, 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 2u) << r.err;
    r = Toxps("-o - a.jpg > out.xps; test ! -s out.xps && rm out.xps", set);
    EXPECT_EQ(r.status, 0) << epoch << ": standard output got bytes";

    r = RunCommand("cd " + ShellQuote(dir_.path()) + " && " + set + " " + host + " convert out.xps a.jpg");
    EXPECT_EQ(r.status, 2) << epoch << ": " << r.err;
    EXPECT_EQ(r.err.rfind("xpshost: convert: " + reason, 0), 0u) << r.err;
    r = RunCommand("cd " + ShellQuote(dir_.path()) + " && " + set + " " + host +
                   " -e 'print(ToXPS(\"out.xps\", {\"a.jpg\"}))'");
    EXPECT_EQ(r.status, 0) << epoch << ": " << r.err;
    EXPECT_EQ(r.out.rfind("registered - XPS plug-in\nToXPS:FAIL\nfalse\t" + reason, 0), 0u) << epoch;
    EXPECT_EQ(LastLine(r.err).rfind("toxps: " + reason, 0), 0u) << r.err;
    EXPECT_FALSE(Exists("out.xps")) << epoch;
  }
  CommandResult help = Toxps("--help", "SOURCE_DATE_EPOCH=abc");
  EXPECT_EQ(help.status, 0) << "help needs no time";
  ExpectNoTemporaryLeft();
}

TEST_F(Cli, FailuresExitOneNameTheFileAndKeepTheDestination) {
  WriteFileBytes(Path("text.jpg"), "not a picture\n");
  WriteFileBytes(Path("old.xps"), "the old document");
  const struct {
    const char *args;
    const char *named;  // in the message
  } cases[] = {
    {"-o new.xps missing.jpg", "missing.jpg"},
    {"-o new.xps a.jpg text.jpg", "text.jpg"},
    {"-o old.xps a.jpg missing.jpg", "missing.jpg"},
    {"-o no/such/folder.xps a.jpg", "no/such/folder.xps"},
    {"--from-file missing.lst -o new.xps", "can't open the list 'missing.lst': No such file"},
    {"--from-file . -o new.xps", "can't read the list '.': Is a directory"},
    {"-o - a.jpg missing.jpg", "missing.jpg"},
  };
  for (const auto &c : cases) {
    CommandResult r = Toxps(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
    // The program's own line is the last; AFailureIsOneLine asks that it be the only one.
    EXPECT_EQ(LastLine(r.err).compare(0, 7, "toxps: "), 0) << c.args << ": " << r.err;
    EXPECT_FALSE(Exists("new.xps")) << c.args;
    EXPECT_EQ(ReadFileBytes(Path("old.xps")), "the old document") << c.args;
    ExpectNoTemporaryLeft();
  }
}

// A destination that is one of the pictures, by any name of its file, is
// refused by the writer before anything is written: in toxps with --force,
// and in xpshost convert, which has no --force.
TEST_F(Cli, ADestinationThatIsOneOfThePicturesIsRefusedByTheWriter) {
  ASSERT_EQ(link(Path("a.jpg").c_str(), Path("hard.jpg").c_str()), 0);
  ASSERT_EQ(symlink("a.jpg", Path("link.jpg").c_str()), 0);
  const std::string host = "TMPDIR=" + ShellQuote(dir_ / "tmp") + " " + ShellQuote(TOXPS_XPSHOST) + " convert ";
  const struct {
    bool host;
    const char *args;
    const char *line;
  } cases[] = {
    {false, "--force -o a.jpg b.jpg a.jpg", "page 2: 'a.jpg': the same file as the destination"},
    {false, "--force -o ./a.jpg a.jpg", "page 1: 'a.jpg': the same file as the destination"},
    {false, "--force -o hard.jpg a.jpg", "page 1: 'a.jpg': the same file as the destination"},
    {false, "--force -o link.jpg b.jpg hard.jpg", "page 2: 'hard.jpg': the same file as the destination"},
    {true, "a.jpg a.jpg", "page 1: 'a.jpg': the same file as the destination"},
    {true, "link.jpg b.jpg a.jpg", "page 2: 'a.jpg': the same file as the destination"},
  };
  const std::vector<std::string> before = ListFolder(dir_.path());
  const std::string b = ReadFileBytes(Path("b.jpg"));
  for (const auto &c : cases) {
    CommandResult r = c.host ? RunCommand("cd " + ShellQuote(dir_.path()) + " && " + host + c.args)
                             : Toxps(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("toxps: ") + c.line + "\n"), std::string::npos) << c.args << ": " << r.err;
    if (c.host) {
      EXPECT_EQ(r.out, "registered - XPS plug-in\nToXPS:FAIL\n") << c.args;
    } else {
      EXPECT_EQ(r.err, std::string("toxps: ") + c.line + "\n") << c.args;
    }
    EXPECT_EQ(ReadFileBytes(Path("a.jpg")), jpeg_) << c.args;
    EXPECT_EQ(ReadFileBytes(Path("b.jpg")), b) << c.args;
    EXPECT_EQ(ListFolder(dir_.path()), before) << c.args;
    ExpectNoTemporaryLeft();
  }
}

// The writer's failures as values: one line, "toxps: " and XpsError::Text().
TEST_F(Cli, AFailureIsOneLine) {
  for (const char *args : {"-o new.xps missing.jpg", "-o no/such/folder.xps a.jpg"}) {
    CommandResult r = Toxps(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(Lines(r.err), 1u) << args << ": " << r.err;
  }
}

// Out of memory outside the writer (a list is read whole before it): the
// same one line with the reason. The limit leaves room to start, not for the
// list; a sanitizer's shadow memory needs more than any such limit.
TEST_F(Cli, OutOfMemoryIsOneLineWithTheReason) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit stops the sanitizer's runtime first";
#endif
  WriteFileBytes(Path("huge.lst"), "");
  ASSERT_EQ(truncate(Path("huge.lst").c_str(), 128 << 20), 0);  // sparse: no disk taken
  CommandResult r = Toxps("--from-file huge.lst -o out.xps", "ulimit -v 65536;");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "toxps: out of memory\n");
  EXPECT_FALSE(Exists("out.xps"));
}

// A JPEG cut short in its header: libjpeg warns, then refuses it. toxps tells
// the failure in one line, the warning in one more unless quiet; the plug-in
// prints libjpeg's lines as libjpeg prints them, then its own.
TEST_F(Cli, ACutShortJpegIsOneLineAndAWarning) {
  WriteFileBytes(Path("cut.jpg"), jpeg_.substr(0, jpeg_.find("\xFF\xDA")));
  const std::string failure =
      "toxps: page 2: 'cut.jpg': Invalid JPEG file structure: missing SOS marker\n";
  const struct {
    std::string command, out, err;
  } cases[] = {
      {ShellQuote(TOXPS_CLI) + " -q -o new.xps a.jpg cut.jpg", "", failure},
      {ShellQuote(TOXPS_CLI) + " -o new.xps a.jpg cut.jpg", "",
       "toxps: warning: page 2: 'cut.jpg': Premature end of JPEG file\n" + failure},
      {ShellQuote(TOXPS_XPSHOST) + " convert new.xps a.jpg cut.jpg",
       "registered - XPS plug-in\nToXPS:FAIL\n",
       "Premature end of JPEG file\nInvalid JPEG file structure: missing SOS marker\n" + failure},
  };
  for (const auto &c : cases) {
    CommandResult r = RunCommand("cd " + ShellQuote(dir_.path()) + " && TMPDIR=tmp " + c.command);
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_EQ(r.out, c.out) << c.command;
    EXPECT_EQ(r.err, c.err) << c.command;
    EXPECT_FALSE(Exists("new.xps")) << c.command;
  }
  ExpectNoTemporaryLeft();
}

// A name that promises another kind of document still gets the XPS one it
// asked for, with a warning unless quiet; names that promise nothing else
// get none.
TEST_F(Cli, ADestinationNamedForAnotherKindIsWarnedOf) {
  const struct {
    std::string args, err;
  } cases[] = {
      {"-o out.pdf a.jpg", "toxps: warning: 'out.pdf' will hold an XPS document, not a PDF one, "
                           "whatever its name says (mutool convert makes a PDF file of it)\n"},
      {"-o Out.PS a.jpg", "toxps: warning: 'Out.PS' will hold an XPS document, not a PostScript "
                          "one, whatever its name says (mutool convert makes a PostScript file of it)\n"},
      {"-q -o out.pdf a.jpg", ""},
      {"-o out.pdf.xps a.jpg", ""},
      {"-o out.oxps a.jpg", ""},
  };
  for (const auto &c : cases) {
    CommandResult r = Toxps(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  EXPECT_EQ(ReadPackage(Path("out.pdf")).size(), ReadPackage(Path("out.oxps")).size());
}

// Runs `command` with sh and does `change` to pictures/<name> once its header
// has been read (the file's first close): the plan has it, the copy does not.
CommandResult RunChangingAfterItsHeader(const std::string &folder, const std::string &name,
                                        const std::function<bool(const std::string &)> &change,
                                        const std::string &command) {
  CommandResult r;
  int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, (folder + "/pictures").c_str(), IN_CLOSE_NOWRITE) < 0) {
    ADD_FAILURE() << "inotify: " << std::strerror(errno);
    return r;
  }
  const std::string shell = command + " > out.txt 2> err.txt";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) == 0) execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // Until the removal, or the child's end should it never read the file.
  alignas(inotify_event) char buffer[1 << 16];
  int status = 0;
  bool removed = false, ended = false;  // changed, that is
  while (!removed && !ended) {
    pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      ssize_t n = read(watch, buffer, sizeof buffer);
      for (char *p = buffer; n > 0 && p < buffer + n && !removed;) {
        const inotify_event *event = reinterpret_cast<const inotify_event *>(p);
        if (event->len > 0 && name == event->name) removed = change(folder + "/pictures/" + name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  EXPECT_TRUE(removed) << "the picture was never read";
  close(watch);
  if (!ended) waitpid(child, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFileBytes(folder + "/out.txt");
  r.err = ReadFileBytes(folder + "/err.txt");
  return r;
}

// A picture gone or cut short after the plan fails the call while the
// archive is written: each program tells it as its one line, page and file
// with the reason. The pages before it, each copied (not stored once), give
// the change time to come before the copy.
TEST_F(Cli, APictureChangedAfterThePlanIsOneLine) {
  const int pages = 20000;
  ASSERT_EQ(mkdir(Path("pictures").c_str(), 0755), 0);
  std::string list;
  for (int i = 1; i <= pages; i++) list += i == pages - 1 ? "pictures/b.jpg\n" : "pictures/a.jpg\n";
  WriteFileBytes(Path("list"), list);
  JpegSpec other;
  other.width = 20, other.height = 10;
  const std::string b = MakeJpeg(other);  // unlike a.jpg: read only to be copied
  const struct {
    const char *what;
    std::function<bool(const std::string &)> change;
    std::string reason;
  } changes[] = {
      {"removed", [](const std::string &f) { return unlink(f.c_str()) == 0; }, "No such file or directory"},
      {"cut short", [](const std::string &f) { return truncate(f.c_str(), 100) == 0; },
       "changed since it was read: 100 bytes where " + std::to_string(b.size()) + " were planned"},
  };
  const std::string script =
      "local s = {} for l in io.lines('list') do s[#s + 1] = l end print(ToXPS('new.xps', s))";
  for (const auto &change : changes) {
    const std::string reason = "page " + std::to_string(pages - 1) + ": 'pictures/b.jpg': " + change.reason;
    const struct {
      std::string command;
      int status;  // a script itself runs to its end
      std::string out;
    } programs[] = {
        {ShellQuote(TOXPS_CLI) + " --store-once=false -o new.xps --from-file list", 1, ""},
        {ShellQuote(TOXPS_CLI) + " --store-once=false --threads 0 -o new.xps --from-file list", 1, ""},
        {ShellQuote(TOXPS_XPSHOST) + " -e " + ShellQuote(script), 0,
         "registered - XPS plug-in\nToXPS:FAIL\nfalse\t" + reason + "\n"},
    };
    for (const auto &p : programs) {
      SCOPED_TRACE(std::string(change.what) + ": " + p.command.substr(0, 80));
      WriteFileBytes(Path("pictures/a.jpg"), jpeg_);
      WriteFileBytes(Path("pictures/b.jpg"), b);
      CommandResult r = RunChangingAfterItsHeader(dir_.path(), "b.jpg", change.change, "TMPDIR=tmp " + p.command);
      EXPECT_EQ(r.status, p.status);
      EXPECT_EQ(r.out, p.out);
      EXPECT_EQ(r.err, "toxps: " + reason + "\n");
      EXPECT_FALSE(Exists("new.xps"));
      ExpectNoTemporaryLeft();
    }
  }
}

TEST_F(Cli, HelpAndVersion) {
  for (const char *args : {"--help", "-h", "--help -o"}) {
    CommandResult r = Toxps(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out.compare(0, 13, "usage: toxps "), 0) << args << ": " << r.out;
    EXPECT_EQ(r.err, "") << args;
  }
  CommandResult r = Toxps("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("toxps ") + TOXPS_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// A name in a message stays on its line and drives no terminal, whatever its
// bytes: control characters and bytes that are not UTF-8 show escaped, and a
// runaway name (a list's 10 MB line) is cut in the middle.
TEST_F(Cli, NamesInMessagesAreEscapedOnOneShortLine) {
  WriteFileBytes(Path("long.lst"), std::string(10 << 20, 'n') + ".jpg\n");
  const struct {
    std::string args, shown;
  } cases[] = {
    {"-o out.xps a.jpg \"$(printf 'two\\nlines.jpg')\"", "page 2: 'two\\nlines.jpg': No such file"},
    {"-o out.xps \"$(printf '\\033[2J\\033]0;x\\007.jpg')\"", "page 1: '\\x1B[2J\\x1B]0;x\\x07.jpg'"},
    {"-o out.xps \"$(printf 'caf\\351.jpg')\"", "page 1: 'caf\\xE9.jpg': No such file"},
    {"-o \"$(printf 'no\\rwhere')/out.xps\" a.jpg", "the destination 'no\\rwhere/out.xps'"},
    {"-o out.xps --from-file long.lst", "page 1: 'nnnnnnnn"},
  };
  for (const auto &c : cases) {
    CommandResult r = Toxps(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.err.substr(0, 300);
    EXPECT_EQ(Lines(r.err), 1u) << c.args << ": " << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.args << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << c.args;
    EXPECT_LT(r.err.size(), 700u) << c.args;
  }
  ExpectNoTemporaryLeft();
}

// Any name the system takes is a picture's name, UTF-8 or not.
TEST_F(Cli, APictureNamedInLatin1Converts) {
  WriteFileBytes(Path("caf\xE9.jpg"), jpeg_);
  CommandResult r = Toxps("-v -o \"$(printf 'd\\351j\\340.xps')\" \"$(printf 'caf\\351.jpg')\"");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("toxps: page 1 of 1: 'caf\\xE9.jpg', "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("to 'd\\xE9j\\xE0.xps'"), std::string::npos) << r.err;
  EXPECT_TRUE(EntryData(ReadPackage(Path("d\xE9j\xE0.xps")), "Documents/1/Resources/Images/1.JPG") == jpeg_);
  ExpectNoTemporaryLeft();
}

// Every way of naming the same pictures makes the same document.
TEST_F(Cli, ArgumentFormsMakeTheSameDocument) {
  WriteFileBytes(Path("list.txt"), "a.jpg\r\n\nb.jpg");  // CRLF, a blank line, no last LF
  WriteFileBytes(Path("bom.txt"), "\xEF\xBB\xBF" "a.jpg\r\nb.jpg\r\n");  // as an editor saves it
  WriteFileBytes(Path("-dash.jpg"), jpeg_);
  ASSERT_EQ(Toxps("-o reference.xps a.jpg b.jpg").status, 0);
  const std::vector<PackageEntry> reference = ReadPackage(Path("reference.xps"));
  ASSERT_TRUE(HasEntry(reference, "Documents/1/Pages/2.fpage"));
  const char *forms[] = {
    "a.jpg b.jpg -o out.xps",
    "--output=out.xps a.jpg b.jpg",
    "-oout.xps a.jpg -q b.jpg",
    "-qo out.xps a.jpg b.jpg",
    "-o out.xps --from-file list.txt",
    "--from-file - -o out.xps < list.txt",
    "--from-file bom.txt -o out.xps",
    "--from-file list.fifo -o out.xps",  // a list through a pipe, as from <(...)
  };
  ASSERT_EQ(mkfifo(Path("list.fifo").c_str(), 0600), 0);
  for (const char *args : forms) {
    const std::string feed = std::strstr(args, "fifo") ? "{ cat list.txt > list.fifo & } &&" : "";
    CommandResult r = Toxps(args, feed);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_EQ(r.out + r.err, "") << args;
    std::vector<PackageEntry> entries = ReadPackage(Path("out.xps"));
    ASSERT_EQ(entries.size(), reference.size()) << args;
    for (size_t i = 0; i < entries.size(); i++) {
      EXPECT_EQ(entries[i].name, reference[i].name) << args;
      EXPECT_TRUE(entries[i].data == reference[i].data) << args << ": " << entries[i].name;
    }
    unlink(Path("out.xps").c_str());
  }
  CommandResult dash = Toxps("-o out.xps -- -dash.jpg");
  ASSERT_EQ(dash.status, 0) << dash.err;
  EXPECT_TRUE(EntryData(ReadPackage(Path("out.xps")), "Documents/1/Resources/Images/1.JPG") == jpeg_);
  ExpectNoTemporaryLeft();
}

TEST_F(Cli, StandardOutputGetsTheWholePackage) {
  CommandResult r = Toxps("-o - a.jpg b.jpg > piped.xps");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<PackageEntry> entries = ReadPackage(Path("piped.xps"));
  const std::vector<std::string> expected = {
    "[Content_Types].xml",
    "_rels/.rels",
    "FixedDocumentSequence.fdseq",
    "_rels/FixedDocumentSequence.fdseq.rels",
    "Documents/1/_rels/FixedDocument.fdoc.rels",
    "Documents/1/FixedDocument.fdoc",
    "Documents/1/Resources/Images/1.JPG",
    "Documents/1/Resources/Images/2.JPG",
    "Documents/1/Pages/_rels/1.fpage.rels",
    "Documents/1/Pages/_rels/2.fpage.rels",
    "Documents/1/Pages/1.fpage",
    "Documents/1/Pages/2.fpage",
  };
  for (const std::string &name : expected) EXPECT_TRUE(HasEntry(entries, name)) << name;
  ASSERT_EQ(Toxps("-o file.xps a.jpg b.jpg").status, 0);
  // The very entries of a document written to a file, in the same order.
  EXPECT_EQ(EntryNames(entries), EntryNames(ReadPackage(Path("file.xps"))));
  EXPECT_TRUE(EntryData(entries, "Documents/1/Resources/Images/1.JPG") == jpeg_);
  ExpectNoTemporaryLeft();
}

// A name of standard output, where that is a pipe, writes the stream as
// "-" does: no document can be moved over a pipe.
TEST_F(Cli, StandardOutputByItsNameIntoAPipe) {
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  ASSERT_EQ(Toxps("-o - a.jpg b.jpg > dash.xps", epoch).status, 0);
  for (std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    Toxps("-o " + name + " a.jpg b.jpg 2> err.txt | cat > named.xps", epoch);
    EXPECT_EQ(ReadFileBytes(Path("err.txt")), "") << name;
    EXPECT_EQ(ReadFileBytes(Path("named.xps")), ReadFileBytes(Path("dash.xps"))) << name;
  }
  ExpectNoTemporaryLeft();
}

// A pipe on standard output is widened for the document to 1 MiB, Linux's
// most for a user, so that its writes wait on the reader less.
TEST_F(Cli, AStandardOutputPipeIsWidened) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string a = Path("a.jpg");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    execl(TOXPS_CLI, TOXPS_CLI, "-q", "-o", "-", a.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(ends[1]);
  std::string document;
  char block[4096];
  for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) document.append(block, size_t(n));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fcntl(ends[0], F_GETPIPE_SZ), 1 << 20);
  close(ends[0]);
  std::string why;
  EXPECT_TRUE(EntryData(ReadPackageBytes(document, &why), "Documents/1/Resources/Images/1.JPG") == jpeg_) << why;
}

TEST_F(Cli, AStandardOutputThatFailsExitsOneAndCleansUp) {
  const struct {
    const char *redirect;
    const char *reason;
  } cases[] = {
    {">&-", "Bad file descriptor"},  // closed before the run: nothing is converted
    {"> /dev/full", "No space left on device"},
  };
  for (const auto &c : cases) {
    CommandResult r = Toxps(std::string("-o - a.jpg ") + c.redirect);
    EXPECT_EQ(r.status, 1) << c.redirect << ": " << r.err;
    EXPECT_EQ(r.err, std::string("toxps: can't write the document to standard output: ") +
                         c.reason + "\n") << c.redirect;
    ExpectNoTemporaryLeft();
  }
}

TEST_F(Cli, TwentyThousandNamesFromStandardInput) {
  const size_t count = 20000;  // about 100 KB of names: more than a command line takes
  std::string list;
  for (size_t i = 0; i < count; i++) list += i % 2 ? "a.jpg\n" : "./b.jpg\n";
  WriteFileBytes(Path("names.txt"), list);
  CommandResult r = Toxps("-o big.xps --from-file - < names.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  std::vector<PackageEntry> entries = ReadPackage(Path("big.xps"));
  size_t pages = 0;
  for (const PackageEntry &e : entries)
    pages += e.name.compare(0, 18, "Documents/1/Pages/") == 0 && e.name.find("_rels") == std::string::npos;
  EXPECT_EQ(pages, count);
  // Two files named 10,000 times each: two picture parts, b.jpg's first.
  size_t images = 0;
  for (const PackageEntry &e : entries) images += e.name.find("/Resources/Images/") != std::string::npos;
  EXPECT_EQ(images, 2u);
  EXPECT_TRUE(EntryData(entries, "Documents/1/Resources/Images/2.JPG") == jpeg_);
  EXPECT_NE(EntryData(entries, "Documents/1/Pages/_rels/20000.fpage.rels")
                .find("Target=\"/Documents/1/Resources/Images/2.JPG\""),
            std::string::npos);
  ExpectNoTemporaryLeft();
}

TEST_F(Cli, ForceReplacesAPictureDestination) {
  WriteFileBytes(Path("c.png"), MakePng(SmallPng()));
  const std::string b = ReadFileBytes(Path("b.jpg"));
  CommandResult refused = Toxps("-o b.jpg a.jpg");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(ReadFileBytes(Path("b.jpg")), b);
  for (const char *destination : {"b.jpg", "c.png"}) {
    CommandResult r = Toxps(std::string("--force -o ") + destination + " a.jpg");
    EXPECT_EQ(r.status, 0) << destination << ": " << r.err;
    EXPECT_EQ(ReadFileBytes(Path(destination)).compare(0, 4, "PK\3\4"), 0) << destination;
    EXPECT_TRUE(HasEntry(ReadPackage(Path(destination)), "Documents/1/Pages/1.fpage")) << destination;
  }
  // A destination that is not a picture needs no --force.
  WriteFileBytes(Path("notes.txt"), "x");
  EXPECT_EQ(Toxps("-o notes.txt a.jpg").status, 0);
}

// The plug-in's wall-clock ZIP times change every two seconds: the two
// documents of the plug-in bracket the program's run, and when they are the
// same, the clock did not turn in between. The plug-in stores every JPEG as
// it is, as the command does with --jfif=false (a sample's resolution is only
// in Exif); no sample is named twice.
TEST_F(Cli, DefaultDocumentIsThePluginsForTheSamples) {
  const std::vector<std::string> samples = SamplePaths();
  ASSERT_GE(samples.size(), 6u);
  const std::string host = ShellQuote(TOXPS_XPSHOST) + " convert ";
  bool compared = false;
  for (int attempt = 0; attempt < 5 && !compared; attempt++) {
    CommandResult before = RunCommand(host + ShellQuote(Path("plugin1.xps")) + Words(samples));
    CommandResult r = Toxps("--jfif=false -o cli.xps" + Words(samples));
    CommandResult after = RunCommand(host + ShellQuote(Path("plugin2.xps")) + Words(samples));
    ASSERT_EQ(before.status, 0) << before.err;
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(after.status, 0) << after.err;
    const std::string plugin = ReadFileBytes(Path("plugin1.xps"));
    if (plugin != ReadFileBytes(Path("plugin2.xps"))) continue;
    compared = true;
    EXPECT_TRUE(ReadFileBytes(Path("cli.xps")) == plugin) << "toxps and ToXPS differ";
  }
  EXPECT_TRUE(compared) << "the plug-in's two documents never matched";
}

TEST_F(Cli, TouchedSourcesMakeTheSameDocument) {
  ASSERT_EQ(Toxps("-o first.xps a.jpg b.jpg").status, 0);
  utimbuf earlier = {1000000000, 1000000000};  // 2001, against the files' own times
  ASSERT_EQ(utime(Path("a.jpg").c_str(), &earlier), 0);
  ASSERT_EQ(utime(Path("b.jpg").c_str(), nullptr), 0);
  sleep(2);  // past the two-second step of ZIP times
  ASSERT_EQ(Toxps("-o second.xps a.jpg b.jpg").status, 0);
  EXPECT_TRUE(ReadFileBytes(Path("first.xps")) == ReadFileBytes(Path("second.xps")));
}

// The document's properties as libgxps, their one reader, shows them.
TEST_F(Cli, PropertiesReachLibgxps) {
  CommandResult r = Toxps("--title 'Holiday & more' --author J\xC3\xBCrgen --subject Sea "
                          "--keywords 'sun, sand' -o props.xps a.jpg",
                          "SOURCE_DATE_EPOCH=1700000000");
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand("python3 " + ShellQuote(TOXPS_GXPS_PROPERTIES) + " " + ShellQuote(Path("props.xps")));
  EXPECT_EQ(r.out, "title=Holiday & more\ncreator=J\xC3\xBCrgen\nsubject=Sea\nkeywords=sun, sand\n"
                   "created=1700000000\n")
      << r.err;
}

// A page's line comes once its picture is in the archive, with its form and size.
TEST_F(Cli, VerboseTellsEveryPage) {
  CommandResult r = Toxps("-v -o out.xps a.jpg b.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "toxps: page 1 of 2: 'a.jpg', stored unchanged, " + std::to_string(jpeg_.size()) + " bytes\n"
            "toxps: page 2 of 2: 'b.jpg', stored unchanged, " +
                std::to_string(ReadFileBytes(Path("b.jpg")).size()) +
            " bytes\ntoxps: wrote 2 pages to 'out.xps'\n");
}

// Decoded pages: -v names their form, one warning after the document counts
// them by kind (not with -q), and --unchanged-only refuses them.
TEST_F(Cli, DecodedPagesAreNamedCountedAndRefusedWhenOnlyUnchangedIsAsked) {
  MustRun("cd " + ShellQuote(dir_.path()) + " && convert -size 8x5 gradient: -depth 8 g.pgm"
          " && convert -size 9x4 gradient: -depth 8 h.bmp && convert -size 7x3 xc:red -quality 60 w.webp");
  CommandResult r = Toxps("-v -o out.xps a.jpg g.pgm h.bmp w.webp g.pgm");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("page 2 of 5: 'g.pgm', as PNG, from PNM, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("page 3 of 5: 'h.bmp', as PNG, from BMP, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("page 4 of 5: 'w.webp', as PNG, from WebP (lossy data), "), std::string::npos) << r.err;
  const std::string summary =
      "toxps: warning: 4 pages are stored as PNG of decoded samples (2 from BMP, 1 from WebP, 1 from PNM)"
      ", 1 of them from lossy data\n";
  r = Toxps("-o out.xps a.jpg g.pgm h.bmp w.webp h.bmp");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, summary);
  r = Toxps("-q -o out.xps a.jpg g.pgm");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  WriteFileBytes(Path("keep.xps"), "kept");
  r = Toxps("--unchanged-only -o keep.xps a.jpg h.bmp");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "toxps: page 2: 'h.bmp': a BMP picture, which is stored only as PNG of its decoded "
                   "samples, not unchanged (unchanged-only)\n");
  EXPECT_EQ(ReadFileBytes(Path("keep.xps")), "kept");
  EXPECT_EQ(Toxps("--unchanged-only -o keep.xps a.jpg").status, 0);
}

// Through a pseudo-terminal (script(1)): the document is not written to one,
// and a short run draws no progress line.
TEST_F(Cli, OnATerminal) {
  const std::string program = ShellQuote(TOXPS_CLI);
  const std::string in = "cd " + ShellQuote(dir_.path()) + " && TMPDIR=tmp ";
  CommandResult refused = RunCommand("script -qec " + ShellQuote(in + program + " -o - a.jpg") + " /dev/null");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.out.find("won't write the document to a terminal"), std::string::npos) << refused.out;
  CommandResult quick = RunCommand("script -qec " + ShellQuote(in + program + " -o t.xps a.jpg") + " /dev/null");
  EXPECT_EQ(quick.status, 0) << quick.out;
  EXPECT_EQ(quick.out, "");
  EXPECT_TRUE(Exists("t.xps"));
  ExpectNoTemporaryLeft();
}

}  // namespace
