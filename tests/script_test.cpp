// The Lua binding through a real Lua state: bounded text, notifications,
// reading the sources table and the argument cases of ToXPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "script/script.h"
#include "files.h"
#include "jpeg_fixture.h"
#include "lua_state.h"

namespace {

// The result is the length of the source, 3, however little was copied, so a caller sees a cut
// when the result is not below the size.
TEST(CopyBounded, CopiesAndCutsLikeStrlcpy) {
  const struct {
    size_t size;
    // The size counts the closing zero: 3 leaves room for "ab", 4 for the whole "abc".
    const char *result;
  } cases[] = {{1, ""}, {3, "ab"}, {4, "abc"}, {10, "abc"}};
  for (const auto &c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CopyBounded(buffer, "abc", c.size), 3u);
    EXPECT_STREQ(buffer, c.result);
    // The buffer is longer than the largest size tried, so the byte just past the size still holds
    // its '#' unless the copy ran over.
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the size";
  }
  // With size 0 there is no room even for the closing zero, and nothing may be written.
  char untouched[2] = {'#', '#'};
  EXPECT_EQ(CopyBounded(untouched, "abc", 0), 3u);
  EXPECT_EQ(untouched[0], '#');
}

TEST(AppendBounded, AppendsAndCutsLikeStrlcat) {
  char buffer[9] = "abcde";
  buffer[8] = '#';
  // Size 8 holds 7 characters and the zero, so two of "xyz" fit after "abcde". The result is the
  // length wanted, 5 + 3 = 8, and being no less than the size it tells of the cut.
  EXPECT_EQ(AppendBounded(buffer, "xyz", 8), 8u);
  EXPECT_STREQ(buffer, "abcdexy");
  char fits[16] = "ab";
  EXPECT_EQ(AppendBounded(fits, "cd", sizeof fits), 4u);
  EXPECT_STREQ(fits, "abcd");
  char full[4] = {'w', 'x', 'y', 'z'};  // no zero among the first `size` bytes
  // Without a zero in reach the text counts as filling the size: 4 + 3 = 7, and the buffer stays
  // unchanged.
  EXPECT_EQ(AppendBounded(full, "abc", 4), 7u);
  EXPECT_EQ(std::string(full, 4), "wxyz");
}

// The lengths lie on both sides of each limit: 1987 is the longest tried that still reaches
// CallBack, 1988 and 1989 give one warning, 1990 and more give two. CallBack gets the whole text
// or isn't called, so a cut chunk is not run.
TEST(NotifyScript, RunsCallBackOnlyForACompleteChunk) {
  const struct {
    size_t length;
    int runs, warnings;
  } cases[] = {{1987, 1, 0}, {1988, 0, 1}, {1989, 0, 1}, {1990, 0, 2}, {5000, 0, 2}};
  for (const auto &c : cases) {
    LuaState L;
    std::string text(c.length, 'x');
    int top = lua_gettop(L);
    testing::internal::CaptureStderr();
    NotifyScript(L, text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // The stack must be as high as before whether the chunk ran or was refused, since the caller's
    // values lie on it.
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(L.Calls().size(), size_t(c.runs)) << c.length;
    if (c.runs) {
      EXPECT_EQ(L.Calls()[0], text);
    }
    std::string warnings;
    for (int i = 0; i < c.warnings; i++) warnings += "String too long\n";
    EXPECT_EQ(err, warnings) << c.length;
  }
}

// An error raised in CallBack, and then a CallBack that is nil, must both stay inside the
// notification. The 5 pushed first stands for a caller's value: a height of 1 afterwards shows
// that no error message was left above it.
TEST(NotifyScript, LosesNothingButTheNotificationWhenCallBackFails) {
  LuaState L;
  L.Run("CallBack = function() error('boom') end");
  lua_pushinteger(L, 5);
  NotifyOk(L, "ToXPS");
  EXPECT_EQ(lua_gettop(L), 1);
  L.Run("CallBack = nil");
  NotifyFail(L, "ToXPS");
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST(StatusTexts, HaveTheirFourForms) {
  LuaState L;
  NotifyOk(L, "ToXPS");
  NotifyFail(L, "ToXPS");
  NotifyFailReason(L, "ToXPS", "no sources");
  ReportFunctionError(L, "GetColor", "No image");
  EXPECT_EQ(L.Calls(), (std::vector<std::string>{"ToXPS:OK", "ToXPS:FAIL", "ToXPS:FAIL - no sources",
                                                  "Error in function GetColor - No image"}));
}

TEST(ReadSourceList, TakesStringsAndNumbersUntilTheFirstOtherValue) {
  // A number arrives as its text, 12 as "12"; `true` ends the list, so 'b.jpg' after it is dropped
  // without an error. Values under string keys count as well. A name with a zero byte keeps its
  // full length, 7 here, so that it can be refused later instead of being cut.
  const struct {
    const char *table;
    std::vector<std::string> names;
  } cases[] = {
      {"{'a.jpg', 12, true, 'b.jpg'}", {"a.jpg", "12"}},
      {"{first = 'a.jpg'}", {"a.jpg"}},
      {"{}", {}},
      {"{{}, 'a.jpg'}", {}},
      {"{'a\\0b.jpg', 'c.jpg'}", {std::string("a\0b.jpg", 7), "c.jpg"}},
      {"{'a', 'b', 'c'}", {"a", "b", "c"}},
  };
  for (const auto &c : cases) {
    LuaState L;
    lua_pushstring(L, "below");
    L.Push(c.table);
    // Starts with an old entry, to show that the list is replaced and not added to.
    SourceList list{"stale"};
    EXPECT_TRUE(ReadSourceList(L, list));
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.names) << c.table;
    // The table is taken off the stack and the value below it stays.
    ASSERT_EQ(lua_gettop(L), 1) << c.table;
    EXPECT_STREQ(lua_tostring(L, 1), "below");
  }
}

TEST(ReadSourceList, RefusesWhatIsNoTable) {
  LuaState L;
  SourceList list{"stale"};
  // Called on an empty stack first; the refusal still empties the list.
  EXPECT_FALSE(ReadSourceList(L, list));
  EXPECT_TRUE(list.empty());
  lua_pushstring(L, "a");
  lua_pushstring(L, "b");
  EXPECT_FALSE(ReadSourceList(L, list));
  // The refused value is popped like a table would be: "b" goes, "a" remains.
  EXPECT_EQ(lua_gettop(L), 1);
}

// ToXPS's argument cases; the written ones use empty source lists in a
// scratch folder, so only the destination tells where the document went.
class ToXPSArguments : public testing::Test {
 protected:
  // The calls below use relative names, so the process moves into the scratch folder. getcwd
  // returns the buffer it was given on success, hence the comparison.
  void SetUp() override {
    ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the folder by the time `dir_`
  // goes.
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }

  ScratchDir dir_;
  char cwd_[4096];
};

// Each call: its one status text, its result, and on failure the reason as a
// second value (a caller taking one value sees only the boolean).
TEST_F(ToXPSArguments, ReportsEveryCallOnceWithItsResult) {
  // The sources are the last argument and the destination the one before it. So a string after the
  // table gives "no sources", a lone table gives "no destination", and in ToXPS('x', 'one.xps',
  // {}) the 'x' is passed over. A number serves as a name: 7 writes the file "7".
  const struct {
    const char *call;
    const char *status;
    const char *result;  // the values, as the chunk below shows them
    const char *written;
  } cases[] = {
      {"ToXPS()", "ToXPS:FAIL - no sources", "2 false no sources", nullptr},
      {"ToXPS('out.xps')", "ToXPS:FAIL - no sources", "2 false no sources", nullptr},
      {"ToXPS({'a.jpg'})", "ToXPS:FAIL - no destination", "2 false no destination", nullptr},
      {"ToXPS(true, {})", "ToXPS:FAIL - no destination", "2 false no destination", nullptr},
      {"ToXPS('out.xps', {'a.jpg'}, 'x')", "ToXPS:FAIL - no sources", "2 false no sources", nullptr},
      {"ToXPS('x', 'one.xps', {})", "ToXPS:OK", "1 true nil", "one.xps"},
      {"ToXPS(7, {})", "ToXPS:OK", "1 true nil", "7"},
      {"ToXPS('cut\\0.xps', {})", "ToXPS:FAIL",  // would write 'cut'
       "2 false the destination 'cut\\x00.xps': the name holds a zero byte", nullptr},
      {"ToXPS('three.xps', {'a.jpg\\0junk'})", "ToXPS:FAIL",
       "2 false page 1: 'a.jpg\\x00junk': the name holds a zero byte", nullptr},
      {"ToXPS('two.xps', {'missing.jpg'})", "ToXPS:FAIL",
       "2 false page 1: 'missing.jpg': No such file or directory", nullptr},
  };
  WriteFileBytes("a.jpg", MakeJpeg(JpegSpec()));  // what 'a.jpg\0junk' must not open
  for (const auto &c : cases) {
    LuaState L;
    testing::internal::CaptureStderr();
    // The chunk makes the call three times: to count its values, to take both, and to take just
    // one. That is why three equal status texts are expected.
    L.Run(std::string("local n = select('#', ") + c.call + ")\n"
          "local ok, why = " + c.call + "\n"
          "result = n .. ' ' .. tostring(ok) .. ' ' .. tostring(why)\n"
          "one = " + c.call);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(L.Calls(), std::vector<std::string>(3, c.status)) << c.call;
    L.Push("result");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), c.result) << c.call;
    // Character 2 of the expected result is the first letter of the boolean: 't' in "1 true nil",
    // 'f' in "2 false no sources".
    EXPECT_EQ(L.GlobalBool("one"), c.result[2] == 't') << c.call;
    if (c.written) {
      EXPECT_TRUE(Exists(c.written)) << c.call;
    }
  }
  EXPECT_FALSE(Exists("out.xps"));
  EXPECT_FALSE(Exists("two.xps"));
  EXPECT_FALSE(Exists("three.xps"));
  // This file would exist if the name 'cut\0.xps' had been ended at its zero byte.
  EXPECT_FALSE(Exists("cut"));
}

// A destination that is one of the pictures, by its name, through a link
// or as another name of the same file, fails the call before anything is
// written: the picture stays as it was.
TEST_F(ToXPSArguments, RefusesADestinationThatIsOneOfThePictures) {
  // Both pictures have the same bytes, so a refusal must come from the identity of the file. In
  // the calls with b.jpg first, page 1 passes and page 2 is the one named.
  const std::string jpeg = MakeJpeg(JpegSpec());
  WriteFileBytes("a.jpg", jpeg);
  WriteFileBytes("b.jpg", jpeg);
  ASSERT_EQ(symlink("a.jpg", "link.jpg"), 0);
  ASSERT_EQ(link("a.jpg", "hard.jpg"), 0);
  const struct {
    const char *call, *why;
  } cases[] = {
      {"ToXPS('a.jpg', {'a.jpg'})", "page 1: 'a.jpg': the same file as the destination"},
      {"ToXPS('a.jpg', {'b.jpg', './a.jpg'})", "page 2: './a.jpg': the same file as the destination"},
      {"ToXPS('link.jpg', {'a.jpg'})", "page 1: 'a.jpg': the same file as the destination"},
      {"ToXPS('a.jpg', {'link.jpg'})", "page 1: 'link.jpg': the same file as the destination"},
      {"ToXPS('hard.jpg', {'b.jpg', 'a.jpg'})", "page 2: 'a.jpg': the same file as the destination"},
  };
  // Compared after each call, so that a temporary file left in the folder shows too.
  const Names before = ListFolder(".");
  for (const auto &c : cases) {
    LuaState L;
    testing::internal::CaptureStderr();
    L.Run(std::string("ok, why = ") + c.call);
    std::string err = testing::internal::GetCapturedStderr();
    // CallBack gets the bare status here; the reason goes to the second result and to standard
    // error.
    EXPECT_EQ(L.Calls(), std::vector<std::string>{"ToXPS:FAIL"}) << c.call;
    EXPECT_FALSE(L.GlobalBool("ok")) << c.call;
    L.Push("why");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), c.why) << c.call;
    EXPECT_EQ(err, std::string("toxps: ") + c.why + "\n") << c.call;
    EXPECT_EQ(ReadFileBytes("a.jpg"), jpeg) << c.call;
    EXPECT_EQ(ReadFileBytes("b.jpg"), jpeg) << c.call;
    EXPECT_EQ(ListFolder("."), before) << c.call;
  }
  char target[16] = {};
  // 5 is the length of "a.jpg", the link's target; readlink would fail had the link been replaced
  // by a plain file.
  EXPECT_EQ(readlink("link.jpg", target, sizeof target - 1), 5) << "the link stays";
}

// Without a CallBack both outcomes must still come back as results: `a` writes an empty document,
// `b` fails for want of sources.
TEST_F(ToXPSArguments, WorksWithoutCallBack) {
  LuaState L;
  L.Run("CallBack = nil; a = ToXPS('a.xps', {}); b = ToXPS()");
  EXPECT_TRUE(L.GlobalBool("a"));
  EXPECT_FALSE(L.GlobalBool("b"));
}

// The outer call's status text starts the inner call. The inner call's own text makes n 2, which
// stops the nesting there, and the outer result must survive it.
TEST_F(ToXPSArguments, CallBackMayCallToXPSAgain) {
  LuaState L;
  L.Run("n = 0; CallBack = function(t) n = n + 1; if n == 1 then inner = ToXPS('in.xps', {}) end end;"
        "outer = ToXPS('out.xps', {})");
  EXPECT_TRUE(L.GlobalBool("outer"));
  EXPECT_TRUE(L.GlobalBool("inner"));
  EXPECT_TRUE(Exists("in.xps"));
}

TEST(RegisterInEngine, InstallsToXPSAndSaysSo) {
  // A bare state instead of LuaState, in which the tests above find ToXPS already present. No
  // standard library is open in it, so registering has to do without them.
  lua_State *L = luaL_newstate();
  testing::internal::CaptureStdout();
  EXPECT_EQ(register_in_engine(L), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "registered - XPS plug-in\n");
  // Nothing may be left on the stack of the engine's state.
  EXPECT_EQ(lua_gettop(L), 0);
  lua_getfield(L, LUA_GLOBALSINDEX, "ToXPS");
  EXPECT_TRUE(lua_iscfunction(L, -1));
  lua_close(L);
}

}  // namespace
