// The group and mode of a document an unprivileged user writes: a replaced
// document keeps its group when the caller belongs to it, and its mode even
// when that mode takes the caller's own rights away; a new one in a setgid
// folder takes the folder's group, as any file made there would. Root makes
// the users' files, so these need root.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "files.h"
#include "jpeg_fixture.h"
#include "package_reader.h"

namespace {

struct Case {
  const char *name;
  mode_t folderMode;     // the destination's folder, root's, of group `users`
  bool existing;         // a document of nobody's to replace
  bool documentOfUsers;  // its group is `users`, else nobody's own
  mode_t documentMode;
  bool member;           // nobody runs with `users` as a supplementary group
  bool keepsUsers;       // the document ends in `users`, else in nobody's own group
  mode_t mode;           // the document's mode after (a new one's: 0666 less the umask)
  int umask;             // the caller's, when >= 0; else the tests' own
};

const Case kCases[] = {
    {"replaced in a setgid folder by a member", 02775, true, true, 0660, true, true, 0660, -1},
    {"replaced in a plain folder by a member", 0775, true, true, 0640, true, true, 0640, -1},
    // The old group's rights do not go to another group.
    {"replaced by one who is no member", 0777, true, true, 0664, false, false, 0604, -1},
    {"new in a setgid folder", 02775, false, false, 0, true, true, 0640, 027},
    {"new in a plain folder", 0777, false, false, 0, true, false, 0640, 027},
    // Synced by the descriptor that wrote it, whatever mode then takes the
    // caller's rights away.
    {"replaced, write only", 0777, true, false, 0200, false, false, 0200, -1},
    {"replaced, no rights", 0777, true, false, 0000, false, false, 0000, -1},
    {"replaced, execute only", 0777, true, false, 0100, false, false, 0100, -1},
    {"new, with a umask that leaves no rights", 0777, false, false, 0, false, false, 0000, 0777},
};

class DocumentAttributes : public testing::TestWithParam<Case> {};

// Once with TMPDIR beside the destination and once on another file system,
// where a copy made beside the destination is renamed over it.
TEST_P(DocumentAttributes, FollowTheGroupAndKeepTheMode) {
  const Case c = GetParam();
  const passwd *nobody = getpwnam("nobody");
  const group *users = getgrnam("users");
  if (getuid() != 0 || !nobody || !users) GTEST_SKIP() << "needs root, the user nobody and the group users";
  const uid_t uid = nobody->pw_uid;
  const gid_t shared = users->gr_gid;  // before the next look-up reuses the record
  const gid_t own = getgrnam("nogroup") ? getgrnam("nogroup")->gr_gid : getpwnam("nobody")->pw_gid;
  std::string why, elsewhere = OtherFileSystemParent(&why);
  for (bool across : {false, true}) {
    SCOPED_TRACE(across ? "TMPDIR on another file system" : "TMPDIR on the same file system");
    if (across && elsewhere.empty()) continue;
    ScratchDir tree, output, other(across ? elsewhere : "/tmp");
    std::string folder = tree / "shared", tmpdir = other / "tmp", document = folder + "/doc.xps";
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
    ASSERT_EQ(chown(tmpdir.c_str(), uid, own), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, shared), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    WriteFileBytes(tree / "a.jpg", MakeJpeg(JpegSpec()));
    if (c.existing) {
      WriteFileBytes(document, "the old document");
      ASSERT_EQ(chown(document.c_str(), uid, c.documentOfUsers ? shared : own), 0);
      ASSERT_EQ(chmod(document.c_str(), c.documentMode), 0);
    }
    ChildSpec spec;
    spec.argv = {PublicHost().host, "convert", document, tree / "a.jpg"};
    spec.env["TMPDIR"] = tmpdir;
    spec.output = output.path();
    spec.unprivileged = true;
    if (c.member) spec.groups = {shared};
    spec.umask = c.umask;
    spec.secondsLimit = 60;
    ChildResult r = RunChild(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(document.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, c.keepsUsers ? shared : own);
    if (c.existing || c.umask >= 0) {
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(ReadPackage(document).size(), 11u);
    EXPECT_EQ(ListFolder(tmpdir), Names());
    EXPECT_EQ(ListFolder(folder), Names{"doc.xps"});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentAttributes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p; p++)
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

}  // namespace
