// Document properties as libgxps reads them, and documents that come out the
// same, byte for byte, from the same pictures and options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "jpeg_fixture.h"
#include "package_reader.h"
#include "run_command.h"
#include "scoped_env.h"
#include "writer/writer.h"

namespace {

// Writes small XPS documents from one JPEG with varying properties and times, then checks them
// from outside the writer. The fixture makes the picture and keeps the context, a test writes a
// package through it, and the result is read back by Python scripts or straight from the package's
// entries. The scripts show what a reader gets, the entries show how it was stored. The document
// time stays in the shared context from one write to the next, so its setting must come before the
// write it is meant for.
const std::string kProperties = TOXPS_GXPS_PROPERTIES;

class Metadata : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec()));
  }
  // Reports the writer's own error text here and also returns the result, so that a test can stop
  // with ASSERT_TRUE before it reads a package that was not written.
  bool Write(const std::string &name, const XpsOptions &options) {
    XpsError error;
    bool ok = WriteXpsPackage(dir / name, {dir / "a.jpg"}, options, context, &error);
    EXPECT_TRUE(ok) << error.Text();
    return ok;
  }
  // A missing entry gives a text naming it instead of an empty string, so a failed comparison that
  // prints it shows which entry was absent.
  std::string Entry(const std::string &file, const std::string &name) {
    for (const PackageEntry &e : ReadPackage(dir / file))
      if (e.name == name) return e.data;
    return "<no " + name + ">";
  }
  ScratchDir dir;
  // Holds for every later write in the same test, until context.time is assigned again.
  void Dated(int64_t seconds) { context.time.set = true, context.time.seconds = seconds; }
  XpsContext context;  // the time is the call's: the writer reads no SOURCE_DATE_EPOCH
};

TEST_F(Metadata, LibgxpsReadsEveryProperty) {
  XpsOptions o;
  o.title = "Holiday & <Friends>";
  o.author = "J\xC3\xBCrgen";
  o.subject = "bad \xFF byte";
  o.keywords = "sea, sun";
  Dated(1700000000);
  ASSERT_TRUE(Write("meta.xps", o));
  CommandResult r = RunCommand("python3 " + ShellQuote(kProperties) + " " + ShellQuote(dir / "meta.xps"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "title=Holiday & <Friends>\ncreator=J\xC3\xBCrgen\nsubject=bad \xEF\xBF\xBD byte\n"
            "keywords=sea, sun\ncreated=1700000000\n");
  EXPECT_NE(Entry("meta.xps", "[Content_Types].xml").find("<Override PartName=\"/docProps/core.xml\""),
            std::string::npos);
  EXPECT_NE(Entry("meta.xps", "_rels/.rels").find("Target=\"/docProps/core.xml\" Id=\"R1\""),
            std::string::npos);

  // Title and author stay set, so the part is still written: an emptied property must read as
  // absent, and a cleared time as 0.
  o.subject = o.keywords = "";
  context.time = DocumentTime();
  ASSERT_TRUE(Write("title.xps", o));
  r = RunCommand("python3 " + ShellQuote(kProperties) + " " + ShellQuote(dir / "title.xps"));
  EXPECT_EQ(r.out, "title=Holiday & <Friends>\ncreator=J\xC3\xBCrgen\nsubject=(none)\n"
                   "keywords=(none)\ncreated=0\n") << "dates only when the document has a time";
}

// An XML parser reads a raw CR or CR LF as LF: the three control characters
// a property may hold go as references, and come back as given.
TEST_F(Metadata, TabsAndLineEndsComeBackAsGiven) {
  XpsOptions o;
  o.title = "a\rb";
  o.author = "c\r\nd";
  o.subject = "e\tf\n";
  o.keywords = "\r";
  ASSERT_TRUE(Write("ends.xps", o));
  CommandResult r = RunCommand("python3 " + ShellQuote(kProperties) + " " + ShellQuote(dir / "ends.xps"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The subject ends in its own LF, followed by the one that ends the output line, hence the two
  // in a row.
  EXPECT_EQ(r.out, "title=a\rb\ncreator=c\r\nd\nsubject=e\tf\n\nkeywords=\r\ncreated=0\n");
  std::string core = Entry("ends.xps", "docProps/core.xml");
  EXPECT_NE(core.find("<dc:creator>c&#xD;&#xA;d</dc:creator>"), std::string::npos) << core;
  EXPECT_EQ(core.find_first_of("\r\t"), std::string::npos) << core;
}

// XML 1.0 holds no C0 control but these three, nor U+FFFE or U+FFFF: a
// strict parser refuses a part with one, so each is U+FFFD.
TEST_F(Metadata, WhatXmlCannotHoldComesBackAsAReplacementCharacter) {
  XpsOptions o;
  // The literal is split because a hex escape takes every hex digit after it: "\x01b" would be one
  // character, not 0x01 and then b.
  o.title = "a\x01" "b\x1F";
  o.author = "\xEF\xBF\xBE" "c\xEF\xBF\xBF";
  // The four bytes encode U+1FFFE, which ends in FFFE like the forbidden U+FFFE but lies outside
  // the range XML excludes.
  o.subject = "d\x7F\xF0\x9F\xBF\xBE";  // both XML holds
  ASSERT_TRUE(Write("odd.xps", o));
  CommandResult r = RunCommand("python3 " + ShellQuote(TOXPS_STRICT_XML) + " " + ShellQuote(dir / "odd.xps") +
                               " docProps/core.xml");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(r.out, "title=a" + fffd + "b" + fffd + "\ncreator=" + fffd + "c" + fffd +
                       "\nsubject=d\x7F\xF0\x9F\xBF\xBE\n");
  r = RunCommand("python3 " + ShellQuote(kProperties) + " " + ShellQuote(dir / "odd.xps"));
  EXPECT_EQ(r.out, "title=a" + fffd + "b" + fffd + "\ncreator=" + fffd + "c" + fffd +
                       "\nsubject=d\x7F\xF0\x9F\xBF\xBE\nkeywords=(none)\ncreated=0\n") << r.err;
}

TEST_F(Metadata, NoPropertiesNoPart) {
  ASSERT_TRUE(Write("plain.xps", XpsOptions()));
  for (const PackageEntry &e : ReadPackage(dir / "plain.xps")) EXPECT_NE(e.name, "docProps/core.xml");
  EXPECT_EQ(Entry("plain.xps", "_rels/.rels").find("core"), std::string::npos);
}

TEST_F(Metadata, SamePicturesGiveTheSameBytes) {
  ASSERT_TRUE(Write("first.xps", XpsOptions()));
  // Only the file's modification time changes, its bytes do not, so a difference between the
  // packages would come from that time.
  struct utimbuf later = {1000000000, 1000000000};  // as if the source was touched
  ASSERT_EQ(utime((dir / "a.jpg").c_str(), &later), 0);
  ASSERT_TRUE(Write("second.xps", XpsOptions()));
  EXPECT_EQ(ReadFileBytes(dir / "first.xps"), ReadFileBytes(dir / "second.xps"));

  Dated(1700000000);  // 2023-11-14 22:13:20 UTC
  ASSERT_TRUE(Write("dated.xps", XpsOptions()));
  // Collects the entries' times in a set, so a single tuple in the output means that all entries
  // carry the same one.
  CommandResult r = RunCommand(
      "python3 -c 'import sys, zipfile; print(set(i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()))' " +
      ShellQuote(dir / "dated.xps") + " " + ShellQuote(dir / "first.xps"));
  // ZIP keeps seconds in steps of two, and 20 is even, so the time comes back exact.
  EXPECT_EQ(r.out, "{(2023, 11, 14, 22, 13, 20)}\n") << r.err;
  r = RunCommand(
      "python3 -c 'import sys, zipfile; print(set(i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()))' " +
      ShellQuote(dir / "first.xps"));
  // Written before the time was set: its entries carry the earliest date the ZIP format can hold.
  EXPECT_EQ(r.out, "{(1980, 1, 1, 0, 0, 0)}\n") << r.err;
}

}  // namespace
