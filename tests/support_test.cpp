// The tests' own file, folder and environment helpers: what they cannot do
// fails the test instead of passing for an empty result, and what they change
// is put back.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "scoped_env.h"

namespace {


// Real folders, files and environment variables are set up here, and the helpers' work is then
// looked at from outside, through stat, a second helper or getenv. A file helper that has to fail
// runs inside EXPECT_NONFATAL_FAILURE, which absorbs the expected failure and fails the test when
// none comes; ScratchDir instead throws from its constructor. Clean-up is checked by closing an
// inner block first, so that the destructor has run before the expectations after it.
TEST(ScratchDir, RefusesToStandInForAFolderItCouldNotMake) {
  for (const std::string parent : {"/nonexistent-toxps-parent", "", "relative"}) {
    SCOPED_TRACE("parent '" + parent + "'");
    try {
      ScratchDir dir(parent);
      ADD_FAILURE() << "made " << dir.path();
    } catch (const std::runtime_error &e) {
      // The quotes matter for the empty parent: a search for an empty string succeeds in any
      // message, a search for '' does not.
      EXPECT_NE(std::string(e.what()).find("'" + parent + "'"), std::string::npos) << e.what();
    }
  }
}

TEST(ScratchDir, GoesWithWhatItHoldsWhateverTheModesButNotPastALink) {
  ScratchDir outside;
  WriteFileBytes(outside / "kept", "kept");
  std::string path;
  {
    ScratchDir dir;
    path = dir.path();
    ASSERT_EQ(path.rfind("/tmp/", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "an unprivileged child could not enter";
    ASSERT_EQ(mkdir((dir / "sealed").c_str(), 0755), 0);
    WriteFileBytes(dir / "sealed/locked", "x");
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "sealed/link").c_str()), 0);
    // The file loses its mode before the folder does, since a folder of mode 0 lets no ordinary
    // user reach what is in it.
    ASSERT_EQ(chmod((dir / "sealed/locked").c_str(), 0), 0);
    ASSERT_EQ(chmod((dir / "sealed").c_str(), 0), 0);
  }
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(ReadFileBytes(outside / "kept"), "kept");
}

TEST(FileHelpers, WriteAndReadKeepEveryByte) {
  ScratchDir dir;
  // The length is given because the NUL in the middle would otherwise end the string after two
  // bytes.
  const std::string bytes("\r\n\0\x1A\xFF", 5), big(200000, '\x5A');
  for (const std::string &content : {std::string(), bytes, big}) {
    ASSERT_TRUE(WriteFileBytes(dir / "file", content));
    EXPECT_EQ(ReadFileBytes(dir / "file"), content);
  }
  ScratchFile file(bytes, ".png");
  EXPECT_EQ(ReadFileBytes(file.path()), bytes);
  EXPECT_EQ(file.path().substr(file.path().size() - 4), ".png");
}

TEST(FileHelpers, WhatCannotBeDoneIsAFailureNotAnEmptyResult) {
  ScratchDir dir;
  const std::string missing = dir / "missing", folder = dir.path();
  EXPECT_NONFATAL_FAILURE(ReadFileBytes(missing), "can't open " + missing);
  // A folder may open for reading and fail only at the read, hence another message than for a name
  // that is not there.
  EXPECT_NONFATAL_FAILURE(ReadFileBytes(folder), "can't read " + folder);
  EXPECT_NONFATAL_FAILURE(WriteFileBytes(dir / "missing/file", "x"), "can't write");
  EXPECT_NONFATAL_FAILURE(ListFolder(missing), "can't list " + missing);
  WriteFileBytes(dir / "file", "x");
  EXPECT_NONFATAL_FAILURE(ListFolder(dir / "file"), "can't list");
}

TEST(FileHelpers, ListFolderGivesEveryNameSortedWithoutDotAndDotDot) {
  ScratchDir dir;
  EXPECT_EQ(ListFolder(dir.path()), Names());
  for (const char *name : {"b", ".hidden", "a"}) WriteFileBytes(dir / name, "");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  EXPECT_EQ(ListFolder(dir.path()), (Names{".hidden", "a", "b", "folder"}));
}

// The optional keeps a variable set to nothing apart from one that is not set.
std::optional<std::string> Get(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnv, PutsBackTheOldValueOrItsAbsence) {
  const char kName[] = "TOXPS_SCOPED_ENV_TEST";
  const std::optional<std::string> olds[] = {std::nullopt, std::string(), std::string("old")};
  for (const std::optional<std::string> &old : olds) {
    SCOPED_TRACE(old ? "was '" + *old + "'" : "was unset");
    if (old) setenv(kName, old->c_str(), 1);
    else unsetenv(kName);
    {
      ScopedEnv env(kName, "new");
      EXPECT_EQ(Get(kName), std::optional<std::string>("new"));
      env.Set(nullptr);
      EXPECT_EQ(Get(kName), std::nullopt);
      env.Set("");
      EXPECT_EQ(Get(kName), std::optional<std::string>(""));
    }
    // What stood before the constructor is expected, though Set has changed the variable twice
    // since.
    EXPECT_EQ(Get(kName), old);
  }
  unsetenv(kName);
}

}  // namespace
