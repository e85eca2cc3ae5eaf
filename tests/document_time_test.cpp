// The document's one time: SOURCE_DATE_EPOCH as it is taken or refused, and
// the dates it gives the ZIP entries and the core properties, whatever the
// time zone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <set>

#include "files.h"
#include "jpeg_fixture.h"
#include "scoped_env.h"
#include "writer/writer.h"
#include "xps/document_time.h"

namespace {

// Follows the document's time from the variable's text to the bytes in the package. The first
// tests call the parser and the two date formatters directly, at the limits of each format. The
// fixture's tests then write real packages under several time zones and read the stamps back from
// the ZIP headers, so a conversion through local time would show up as a differing stamp.
TEST(DocumentTime, TakesDigitsOnly) {
  struct Case {
    const char *text;
    bool ok;
    int64_t seconds;
    const char *reason;  // after "SOURCE_DATE_EPOCH '<text>' "
  } cases[] = {
      {"0", true, 0, ""},
      {"1700000000", true, 1700000000, ""},
      {"007", true, 7, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"1700000000x", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"-1", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"-5", false, 0, "is not a number of seconds since 1970: use digits only"},
      {" 1", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"1 ", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"+1", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"abc", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"1e9", false, 0, "is not a number of seconds since 1970: use digits only"},
      {"9223372036854775808", false, 0, "is too large: at most 9223372036854775807 seconds"},
      {"99999999999999999999", false, 0, "is too large: at most 9223372036854775807 seconds"},
  };
  for (const Case &c : cases) {
    DocumentTime t;
    t.set = !c.ok;  // to see it reset
    std::string why;
    EXPECT_EQ(ParseDocumentTime(c.text, &t, &why), c.ok) << "'" << c.text << "'";
    // The flag starts as the opposite of what is expected, so a parser that left it untouched
    // would fail in accepted and refused cases alike.
    EXPECT_EQ(t.set, c.ok) << "'" << c.text << "'";
    EXPECT_EQ(t.seconds, c.seconds) << "'" << c.text << "'";
    if (!c.ok) {
      EXPECT_EQ(why, "SOURCE_DATE_EPOCH '" + std::string(c.text) + "' " + c.reason);
    }
  }
  // A null text stands for a variable that is not set and is accepted, leaving the time unset; the
  // empty string in the table is refused.
  DocumentTime unset;
  std::string why;
  EXPECT_TRUE(ParseDocumentTime(nullptr, &unset, &why));
  EXPECT_FALSE(unset.set);
}

// Unpacks the two DOS words into readable text. The date holds years since 1980 in its top seven
// bits, then four bits of month and five of day; the time holds hours, minutes and halved seconds.
// For example, 567a gives 43, 3 and 26, which is 2023-03-26.
std::string Dos(int64_t seconds) {
  DocumentTime t;
  t.set = true;
  t.seconds = seconds;
  uint16_t time, date;
  DosTimeAndDate(t, &time, &date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63, (time & 31) * 2);
  return text;
}

TEST(DocumentTime, EntryDatesFromUtcUpToTheFormatsLastYear) {
  EXPECT_EQ(Dos(0), "1980-01-01 00:00:00");
  // One second before 1980, the earliest year the format can hold, so it is raised to that year's
  // start, as 0 is.
  EXPECT_EQ(Dos(315532799), "1980-01-01 00:00:00");
  EXPECT_EQ(Dos(1679797800), "2023-03-26 02:30:00");
  EXPECT_EQ(Dos(1700000001), "2023-11-14 22:13:20");  // two-second steps, down
  EXPECT_EQ(Dos(int64_t(1) << 31), "2038-01-19 03:14:08");
  EXPECT_EQ(Dos(4354819199), "2107-12-31 23:59:58");
  // The first second of 2108 no longer fits seven bits of years and is held at the last stamp,
  // whose seconds are 58 because they are stored halved.
  EXPECT_EQ(Dos(4354819200), "2107-12-31 23:59:58");
  EXPECT_EQ(Dos(INT64_MAX), "2107-12-31 23:59:58");
}

TEST(DocumentTime, PropertyDatesUpToYear9999) {
  EXPECT_EQ(W3cDateTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(W3cDateTime(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(W3cDateTime(int64_t(1) << 31), "2038-01-19T03:14:08Z");
  EXPECT_EQ(W3cDateTime(253402300799), "9999-12-31T23:59:59Z");
  // The first second of year 10000 is held at the end of 9999, which keeps the year at four
  // digits.
  EXPECT_EQ(W3cDateTime(253402300800), "9999-12-31T23:59:59Z");
  EXPECT_EQ(W3cDateTime(INT64_MAX), "9999-12-31T23:59:59Z");
}

// Every local and central header's time and date fields, as "date time" in
// hex words; a package this small has no ZIP64 records.
std::set<std::string> HeaderStamps(const std::string &zip) {
  // Each byte goes through uint8_t first, because a signed char of 80 or more would otherwise
  // extend its sign over the higher bits.
  auto u16 = [&](size_t at) { return unsigned(uint8_t(zip[at])) | unsigned(uint8_t(zip[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  std::set<std::string> stamps;
  auto add = [&](size_t at) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x %04x", u16(at + 2), u16(at));
    stamps.insert(text);
  };
  // The end record is 22 bytes long only when the archive has no comment, which this relies on to
  // find the entry count and the central directory's offset.
  size_t end = zip.size() - 22, entries = u16(end + 10), at = u32(end + 16);
  for (size_t i = 0; i < entries && zip.compare(at, 4, "PK\1\2") == 0; i++) {
    add(at + 12);
    size_t local = u32(at + 42);
    // A missing local header adds a text no hex stamp can equal, so the caller's comparison fails.
    if (zip.compare(local, 4, "PK\3\4") == 0) add(local + 10);
    else stamps.insert("no local header at " + std::to_string(local));
    // A central header is 46 fixed bytes followed by its name, extra field and comment, whose
    // three lengths are added to reach the next one.
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return stamps;
}

class EntryTimes : public testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec())); }
  void TearDown() override {
    zone.Set(nullptr);
    tzset();
  }
  // The stamps of a package written in `timeZone` with the time `epoch`.
  std::set<std::string> Stamps(const char *timeZone, const char *epoch) {
    zone.Set(timeZone);
    tzset();
    XpsContext context;
    std::string why;
    EXPECT_TRUE(ParseDocumentTime(epoch, &context.time, &why)) << why;
    XpsOptions o;
    o.title = "dated";
    XpsError error;
    std::string out = dir / "out.xps";
    EXPECT_TRUE(WriteXpsPackage(out, {dir / "a.jpg"}, o, context, &error)) << error.Text();
    return HeaderStamps(ReadFileBytes(out));
  }
  ScratchDir dir;
  ScopedEnv zone{"TZ", nullptr}, epochVariable{"SOURCE_DATE_EPOCH", nullptr};
};

// 1679797800 is 02:30 UTC on the night Berlin's clocks skip from 02:00 to
// 03:00; 2^31 is past a 32-bit time_t; 4354819200 is in 2108.
TEST_F(EntryTimes, AreTheEpochsUtcTimeInEveryZone) {
  // The result must be a set of exactly one stamp, which means every header in the package agrees.
  // Berlin's clocks never showed 02:30 that night, so treating the UTC fields as local time would
  // move the hour.
  struct Case {
    const char *epoch, *stamp;  // DOS date and time, hex
  } cases[] = {
      {nullptr, "0021 0000"},       // 1980-01-01 00:00:00
      {"1679797800", "567a 13c0"},  // 2023-03-26 02:30:00
      {"2147483648", "7433 19c4"},  // 2038-01-19 03:14:08
      {"4354819200", "ff9f bf7d"},  // 2107-12-31 23:59:58
  };
  for (const char *timeZone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kathmandu"})
    for (const Case &c : cases)
      EXPECT_EQ(Stamps(timeZone, c.epoch), std::set<std::string>{c.stamp})
          << timeZone << ", SOURCE_DATE_EPOCH " << (c.epoch ? c.epoch : "unset");
}

// The writer takes its time from the call alone: a program that sets none
// gets the undated document whatever its environment says, a malformed
// variable included (the front ends judge that).
TEST_F(EntryTimes, TheWriterReadsNoEnvironment) {
  for (const char *epoch : {"1679797800", "1700000000x"}) {
    epochVariable.Set(epoch);
    EXPECT_EQ(Stamps("UTC", nullptr), std::set<std::string>{"0021 0000"}) << epoch;
    EXPECT_EQ(Stamps("UTC", "2147483648"), std::set<std::string>{"7433 19c4"}) << epoch;
  }
}

}  // namespace
