// The host passes any number of command-line arguments to a script, or
// refuses cleanly: Lua's stack holds only LUA_MINSTACK values unless asked;
// and it loads a script file as the stand-alone interpreter does.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "child.h"
#include "files.h"

namespace {

TEST(HostArguments, ManyReachTheScriptTooManyAreRefused) {
  const struct {
    int count;
    int status;
    std::string out, err;
  } cases[] = {
      {3000, 0, "registered - XPS plug-in\n3000\n", ""},
      {20000, 1, "registered - XPS plug-in\n", "xpshost: too many arguments to script\n"},
  };
  for (const auto &c : cases) {
    ScratchDir output;
    ChildSpec spec;
    spec.argv = {TOXPS_XPSHOST, "-e", "print(select('#', ...))"};
    for (int i = 0; i < c.count; i++) spec.argv.push_back(std::to_string(i));
    spec.output = output.path();
    ChildResult r = RunChild(spec);
    EXPECT_EQ(r.signal, 0) << c.count;
    EXPECT_EQ(r.status, c.status) << c.count;
    EXPECT_EQ(r.out, c.out) << c.count;
    EXPECT_EQ(r.err, c.err) << c.count;
  }
}

// The host reads scripts through the platform layer (the wide names on
// Windows), with what luaL_loadfile does kept: a "#!" line skipped but
// counted, CR LF line ends, a precompiled chunk (after a "#!" line too),
// standard input for "-", and its messages.
TEST(HostScripts, LoadAsTheStandAloneInterpreterLoads) {
  ScratchDir dir;
  const std::string host = TOXPS_XPSHOST, registered = "registered - XPS plug-in\n";
  ASSERT_TRUE(WriteFileBytes(dir / "unix.lua", "#!/usr/bin/env xpshost\nprint(arg[0], ...)\nerror('stop')\n"));
  ASSERT_TRUE(WriteFileBytes(dir / "dos.lua", "print('dos')\r\n\r\nerror('stop')\r\n"));
  mkdir((dir / "folder.lua").c_str(), 0700);
  {  // string.dump writes the chunk luac would
    ChildSpec make;
    make.argv = {host, "-e",
                 "for i, head in ipairs({'', '#!/usr/bin/env xpshost\\n'}) do"
                 " local f = assert(io.open(arg[i], 'wb'))"
                 " f:write(head, string.dump(loadstring('print(\\'compiled\\', ...)'))) f:close() end",
                 dir / "compiled.luac", dir / "unix-compiled.luac"};
    make.output = dir.path();
    ASSERT_EQ(RunChild(make).status, 0);
  }
  const struct {
    std::vector<std::string> argv;
    int status;
    std::string out, err;  // err: its start
  } cases[] = {
      {{host, dir / "unix.lua", "a"}, 1, registered + dir / "unix.lua" + "\ta\n",
       "xpshost: " + dir / "unix.lua" + ":3: stop\n"},
      {{host, dir / "dos.lua"}, 1, registered + "dos\n", "xpshost: " + dir / "dos.lua" + ":3: stop\n"},
      {{host, dir / "compiled.luac", "b"}, 0, registered + "compiled\tb\n", ""},
      {{host, dir / "unix-compiled.luac"}, 0, registered + "compiled\n", ""},
      {{"/bin/sh", "-c", host + " - c <'" + dir / "unix.lua" + "'"}, 1, registered + "-\tc\n",
       "xpshost: stdin:3: stop\n"},
      {{host, dir / "missing.lua"}, 1, registered,
       "xpshost: cannot open " + dir / "missing.lua" + ": No such file or directory\n"},
      {{host, dir / "folder.lua"}, 1, registered,
       "xpshost: cannot read " + dir / "folder.lua" + ": Is a directory\n"},
  };
  for (const auto &c : cases) {
    ChildSpec spec;
    spec.argv = c.argv;
    spec.output = dir.path();
    ChildResult r = RunChild(spec);
    EXPECT_EQ(r.status, c.status) << c.argv[1];
    EXPECT_EQ(r.out, c.out) << c.argv[1];
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.argv[1];
    if (c.err.empty()) { EXPECT_EQ(r.err, "") << c.argv[1]; }
  }
}

}  // namespace
