// End to end: the built plug-in inside xpshost and the stock interpreters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "run_command.h"

namespace {

// Runs the built host and the stock Lua interpreters as child processes and judges each by its
// exit status, its two output streams and the files it leaves. Before each test the fixture puts
// two JPEGs and a plain text named old.xps into a scratch folder. A failed or refused run must
// leave that text as it was, while a good one must leave a package that ReadPackage can list.
// Command lines go through a shell, so paths into the folder are quoted with Q, or the shell first
// changes into the folder.
const std::string kHost = TOXPS_XPSHOST;
const std::string kPlugin = TOXPS_PLUGIN;

// An empty part is found in every text, so a table row with "" for a stream accepts whatever was
// printed there.
bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class EndToEnd : public testing::Test {
 protected:
  // The second picture differs from the first in having one component. old.xps is not a package at
  // all: its text only shows whether a run touched the destination.
  void SetUp() override {
    JpegSpec spec;
    WriteFileBytes(dir / "a.jpg", MakeJpeg(spec));
    spec.components = 1;
    WriteFileBytes(dir / "b.jpg", MakeJpeg(spec));
    WriteFileBytes(dir / "old.xps", "old document");
  }
  // Gives a shell word for a command line; functions that open a file take the bare dir / name
  // instead.
  std::string Q(const std::string &name) { return ShellQuote(dir / name); }
  ScratchDir dir;
};

// One script for every host: it loads the plug-in itself unless the host did.
const char kScript[] =
    "local plugin, destination = ...\n"
    "if plugin ~= '' then assert(package.loadlib(plugin, 'register_in_engine'))() end\n"
    "function CallBack(text) io.write('CallBack:', text, '\\n') end\n"
    "local folder = destination:match('(.*)/')\n"
    "print('result:', ToXPS(destination, {folder .. '/a.jpg', folder .. '/b.jpg', %s}))\n";

// Each host runs the same script twice, first with two good pictures, then with a missing third
// one.
TEST_F(EndToEnd, EveryHostWritesTheDocumentAndReports) {
  const struct {
    const char *name, *prefix;
    bool loadsItself;
  } hosts[] = {{"xpshost", "", false}, {"lua5.1", "lua5.1", true}, {"luajit", "luajit", true}};
  for (const auto &h : hosts) {
    for (bool failing : {false, true}) {
      char script[1024];
      // With nothing to add, the table ends in a comma, which Lua allows. The script is a format
      // string, so a percent sign added to it would have to be doubled.
      std::snprintf(script, sizeof script, kScript, failing ? "folder .. '/missing.jpg'" : "");
      WriteFileBytes(dir / "run.lua", script);
      // The good run of the host before replaced this file with a package, so the text is put back
      // before each run.
      WriteFileBytes(dir / "old.xps", "old document");
      std::string runner = h.loadsItself ? h.prefix : kHost;
      // The script's two arguments are the plug-in and the destination. An empty plug-in argument
      // tells it that the host has loaded the plug-in already; it must stay a word of its own, or
      // the destination would move into its place.
      CommandResult r = RunCommand(runner + " " + Q("run.lua") + " " +
                                   ShellQuote(h.loadsItself ? kPlugin : "") + " " + Q("old.xps"));
      SCOPED_TRACE(std::string(h.name) + (failing ? " failing" : ""));
      // A failed conversion also ends with status 0: ToXPS returns false and a reason instead of
      // raising an error, so the script runs to its end.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Has(r.out, "registered - XPS plug-in\n")) << r.out;
      if (failing) {
        // The missing picture follows two good ones, hence page 3. The tabs are those print puts
        // between its values.
        EXPECT_TRUE(Has(r.out, "CallBack:ToXPS:FAIL\nresult:\tfalse\tpage 3: '" + dir / "missing.jpg" +
                                   "': No such file or directory\n"))
            << r.out;
        EXPECT_TRUE(Has(r.err, "missing.jpg")) << r.err;
        EXPECT_EQ(ReadFileBytes(dir / "old.xps"), "old document");
      } else {
        EXPECT_TRUE(Has(r.out, "CallBack:ToXPS:OK\nresult:\ttrue\n")) << r.out;
        std::vector<PackageEntry> entries = ReadPackage(dir / "old.xps");
        // Each page adds 3 parts to 8 that do not depend on the number of pages: 8 + 2 * 3 = 14.
        EXPECT_EQ(entries.size(), 14u);
        ExpectFixedParts(entries);
      }
    }
  }
}

TEST_F(EndToEnd, ConvertExitsWithTheOutcome) {
  CommandResult ok = RunCommand(kHost + " convert " + Q("new.xps") + " " + Q("a.jpg") + " " + Q("b.jpg"));
  EXPECT_EQ(ok.status, 0) << ok.err;
  std::vector<PackageEntry> entries = ReadPackage(dir / "new.xps");
  EXPECT_EQ(entries.size(), 14u);
  ExpectFixedParts(entries);
  // Here the missing picture is the second argument, so the reason names page 2.
  CommandResult bad = RunCommand(kHost + " convert " + Q("old.xps") + " " + Q("a.jpg") + " " + Q("gone.jpg"));
  EXPECT_EQ(bad.status, 1);
  // The plug-in's lines alone: the reason it gives back is the one it printed.
  EXPECT_EQ(bad.err, "Error: can't open '" + dir / "gone.jpg" + "'\ntoxps: page 2: '" + dir / "gone.jpg" +
                         "': No such file or directory\n");
  EXPECT_EQ(ReadFileBytes(dir / "old.xps"), "old document");
}

// Status 1 is a script that fails or can't be read, 2 a bad command line or a plug-in that can't
// be used. In the row that prints arg, x appears twice because arg[1] and the first value of ...
// are the same argument.
TEST_F(EndToEnd, HostCommandLine) {
  const struct {
    std::string args;
    int status;
    const char *out, *err;
  } cases[] = {
      {"--help", 0, "usage: xpshost", ""},
      {"--version", 0, "xpshost ", ""},
      {"", 2, "", "usage: xpshost"},
      {"convert", 2, "", "usage: xpshost"},
      {"-e 'print(arg[0], arg[1], ...)' x y", 0, ")\tx\tx\ty\n", ""},
      {"-e 'error(\"boom\")'", 1, "", "stack traceback"},
      {"-e 'print(type(ToXPS), type(CallBack))'", 0, "function\tfunction\n", ""},
      {"-e 'CallBack(\"hello\")'", 0, "hello\n", ""},
      {Q("nothing.lua"), 1, "", "nothing.lua"},
      {"--plugin /nonexistent/toxps.so -e ''", 2, "", "can't load the plug-in"},
      {"--plugin libz.so.1 -e ''", 2, "", "has no register_in_engine"},
  };
  for (const auto &c : cases) {
    CommandResult r = RunCommand(kHost + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << c.args << "\n" << r.out;
    EXPECT_TRUE(Has(r.err, c.err)) << c.args << "\n" << r.err;
    // A plug-in that can't be used is told in exactly one line, without the usage text after it.
    if (c.status == 2 && c.args.rfind("--plugin", 0) == 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// A set makes the comparison independent of the order in which the folder is listed.
std::set<std::string> NameSet(const std::string &dir) {
  Names names = ListFolder(dir);
  return std::set<std::string>(names.begin(), names.end());
}

// An argument of convert that starts with '-' is an option unless it follows
// "--": neither "--help" nor a glob that matched nothing becomes a document,
// and convert without a picture is a usage error that leaves the destination.
TEST_F(EndToEnd, ConvertTakesDashArgumentsAsOptionsUntilDoubleDash) {
  // The file really exists, so a row that refuses -a.jpg does so for its dash and not because the
  // picture is missing.
  WriteFileBytes(dir / "-a.jpg", ReadFileBytes(dir / "a.jpg"));
  const std::string usage = "usage: xpshost [--plugin PATH] convert [--] OUT.xps IN.jpg...\n";
  const std::string ok = "registered - XPS plug-in\nToXPS:OK\n";
  const struct {
    std::string args;
    int status;
    std::string out, err;  // out: its start; err: a part of it
    const char *written;   // the document made, if any
    size_t parts;
  } cases[] = {
      {"convert old.xps", 2, "", "xpshost: convert: no pictures for 'old.xps'\n" + usage, nullptr, 0},
      {"convert -- old.xps", 2, "", "xpshost: convert: no pictures for 'old.xps'\n" + usage, nullptr, 0},
      {"convert --", 2, "", "xpshost: convert: no document and no pictures named\n" + usage, nullptr, 0},
      {"convert --help", 0, usage, "", nullptr, 0},
      {"convert old.xps a.jpg --help", 0, usage, "", nullptr, 0},
      {"convert -x old.xps a.jpg", 2, "", "xpshost: convert: unknown option '-x'\n" + usage, nullptr, 0},
      {"convert old.xps a.jpg -", 2, "", "xpshost: convert: unknown option '-'\n" + usage, nullptr, 0},
      {"convert old.xps -a.jpg", 2, "", "xpshost: convert: unknown option '-a.jpg'\n" + usage, nullptr, 0},
      {"convert -- -new.xps a.jpg", 0, ok, "", "-new.xps", 11},
      {"convert old.xps -- -a.jpg --help", 1, "registered - XPS plug-in\nToXPS:FAIL\n",
       "\ntoxps: page 2: '--help': No such file or directory\n", nullptr, 0},
      {"convert old.xps -- -a.jpg b.jpg", 0, ok, "", "old.xps", 14},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    // Every row starts from the same folder, so a document written by an earlier row can't satisfy
    // or upset a later one.
    WriteFileBytes(dir / "old.xps", "old document");
    std::filesystem::remove(dir / "-new.xps");
    // Running inside the folder lets the rows use bare names. A name made by Q begins with the
    // folder's path, so its dash would no longer come first.
    CommandResult r = RunCommand("cd " + ShellQuote(dir.path()) + " && " + kHost + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    // Help must be answered before the plug-in is loaded, since loading prints its registered
    // line.
    if (c.out == usage) {
      EXPECT_FALSE(Has(r.out, "registered")) << "the plug-in was loaded";
    }
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    // Unlike in HostCommandLine, an empty err here demands that nothing was printed to standard
    // error.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // The whole folder is compared, so a leftover temporary file or a document named after an
    // option fails the row. Inserting old.xps again changes nothing in a set.
    std::set<std::string> names = {"-a.jpg", "a.jpg", "b.jpg", "old.xps"};
    if (c.written) names.insert(c.written);
    EXPECT_EQ(NameSet(dir.path()), names);
    if (c.written) {
      EXPECT_EQ(ReadPackage(dir / c.written).size(), c.parts);
    }
    if (!c.written || std::string(c.written) != "old.xps") {
      EXPECT_EQ(ReadFileBytes(dir / "old.xps"), "old document");
    }
  }
}

TEST_F(EndToEnd, ScriptGetsItsArguments) {
  WriteFileBytes(dir / "args.lua", "print(#arg, arg[0], ...)");
  CommandResult r = RunCommand(kHost + " " + Q("args.lua") + " one two");
  EXPECT_EQ(r.status, 0) << r.err;
  // #arg leaves out arg[0] and so gives 2. The whole output is compared, so a stray line from the
  // host would fail too.
  EXPECT_EQ(r.out, "registered - XPS plug-in\n2\t" + dir / "args.lua" + "\tone\ttwo\n");
}

}  // namespace
