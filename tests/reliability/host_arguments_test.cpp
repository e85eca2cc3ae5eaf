// The host passes any number of command-line arguments to a script, or
// refuses cleanly: Lua's stack holds only LUA_MINSTACK values unless asked.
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

}  // namespace
