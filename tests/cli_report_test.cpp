// What toxps prints on standard error while the writer runs, with a clock
// the test moves: warnings, verbose page lines, the progress line on a
// terminal for a long run, and its clearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/report.h"

namespace {

// A report writing into memory, with a clock that stays where it is put.
class Capture {
 public:
  Capture(Verbosity verbosity, bool terminal)
      : file_(open_memstream(&data_, &size_)),
        report_(file_, verbosity, terminal, [this] { return now_; }) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  ConsoleReport &report() { return report_; }
  void At(double seconds) { now_ = seconds; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  double now_ = 100;  // a monotonic clock does not start at 0
  char *data_ = nullptr;
  size_t size_ = 0;
  FILE *file_;
  ConsoleReport report_;
};

XpsNote Note(XpsNote::Kind kind, size_t page, const char *text) {
  return XpsNote{kind, page, "b c.jpg", text};
}

// Warnings of both kinds name page and file; what the failure's own line
// says (the library's error, the name that did not open) is never repeated.
TEST(ConsoleReport, WarningsAndPageLinesByVerbosity) {
  const struct {
    Verbosity verbosity;
    const char *expected;
  } cases[] = {
    {Verbosity::kQuiet, ""},
    {Verbosity::kNormal,
     "toxps: warning: page 2: 'b c.jpg': odd\n"
     "toxps: warning: page 2: 'b c.jpg': Premature end of JPEG file\n"},
    {Verbosity::kVerbose,
     "toxps: warning: page 2: 'b c.jpg': odd\n"
     "toxps: warning: page 2: 'b c.jpg': Premature end of JPEG file\n"
     "toxps: page 1 of 2: 'a.jpg', 5000 bytes\n"
     "toxps: page 2 of 2: 'b c.jpg', 12 bytes\n"},
  };
  for (const auto &c : cases) {
    // Not a terminal: the clock past a second must still draw no progress line.
    Capture capture(c.verbosity, false);
    ConsoleReport &report = capture.report();
    report.Planned(1, 2, "a.jpg");
    capture.At(105);
    report.Note(Note(XpsNote::Kind::kWarning, 2, "odd"));
    report.Note(Note(XpsNote::Kind::kLibraryWarning, 2, "Premature end of JPEG file"));
    report.Planned(2, 2, "b c.jpg");
    report.Note(Note(XpsNote::Kind::kLibraryError, 3, "JPEG datastream contains no image"));
    report.Note(Note(XpsNote::Kind::kCannotOpen, 3, "gone.jpg"));
    report.Written(1, 2, "a.jpg", 5000);
    report.Written(2, 2, "b c.jpg", 12);
    report.Finish();
    EXPECT_EQ(capture.Text(), c.expected) << int(c.verbosity);
  }
}

TEST(ConsoleReport, ShortRunOnATerminalShowsNoProgress) {
  Capture capture(Verbosity::kNormal, true);
  for (size_t page = 1; page <= 50; page++) {
    capture.At(100 + 0.01 * double(page));
    capture.report().Planned(page, 50, "a.jpg");
    capture.report().Written(page, 50, "a.jpg", 1);
    capture.report().StopRequested();  // as the writer asks between parts
  }
  capture.report().Finish();
  EXPECT_EQ(capture.Text(), "");
}

// The line follows the headers' reading, then the pages' writing.
TEST(ConsoleReport, LongRunOnATerminalDrawsRedrawsAndClears) {
  Capture capture(Verbosity::kNormal, true);
  ConsoleReport &report = capture.report();
  capture.At(100.5);
  report.Planned(1, 120, "a.jpg");    // too early
  capture.At(101.0);
  report.Planned(9, 120, "a.jpg");    // drawn
  capture.At(101.05);
  report.Planned(120, 120, "a.jpg");  // too soon after the last
  report.Written(1, 120, "a.jpg", 1);
  capture.At(101.2);
  report.Written(100, 120, "a.jpg", 1);  // drawn again
  report.Note(Note(XpsNote::Kind::kWarning, 100, "odd"));  // clears, prints, redraws
  report.Finish();
  const std::string reading = "toxps: reading page 9 of 120", writing = "toxps: page 100 of 120";
  const std::string longer(reading.size() - writing.size(), ' ');
  EXPECT_EQ(capture.Text(), "\r" + reading + "\r" + writing + longer +  // covers the longer line
                                "\r" + std::string(reading.size(), ' ') + "\r" +
                                "toxps: warning: page 100: 'b c.jpg': odd\n"
                                "\r" + writing + "\r" + std::string(writing.size(), ' ') + "\r");
}

// Store-once tells the pages stored as page 1 at once after it: the line
// ends at the last of them, not at page 1, for the texts' long rest.
TEST(ConsoleReport, ABurstOfStoredOncePagesEndsTheLineAtTheLast) {
  Capture capture(Verbosity::kNormal, true);
  ConsoleReport &report = capture.report();
  capture.At(101.0);
  report.Written(1, 100000, "a.jpg", 1);  // drawn
  capture.At(101.01);
  for (size_t page = 2; page <= 100000; page++) report.WrittenAs(page, 100000, "a.jpg", 1);
  EXPECT_EQ(capture.Text(), "\rtoxps: page 1 of 100000\rtoxps: page 100000 of 100000");
}

// A burst that ends within the first second is held back, and drawn once
// due while the writer asks between the parts that tell nothing (the pages'
// texts); not from another thread, and never again once drawn.
TEST(ConsoleReport, ABurstWithinTheFirstSecondIsDrawnWhenDue) {
  Capture capture(Verbosity::kNormal, true);
  ConsoleReport &report = capture.report();
  capture.At(100.2);
  report.Written(1, 100000, "a.jpg", 1);
  for (size_t page = 2; page <= 100000; page++) report.WrittenAs(page, 100000, "a.jpg", 1);
  capture.At(100.9);
  EXPECT_FALSE(report.StopRequested());
  EXPECT_EQ(capture.Text(), "") << "drawn within the first second";
  capture.At(101.5);
  std::thread([&] { EXPECT_FALSE(report.StopRequested()); }).join();
  EXPECT_EQ(capture.Text(), "") << "drawn from another thread";
  EXPECT_FALSE(report.StopRequested());
  const std::string line = "\rtoxps: page 100000 of 100000";
  EXPECT_EQ(capture.Text(), line);
  capture.At(103);
  EXPECT_FALSE(report.StopRequested());
  report.Finish();
  EXPECT_EQ(capture.Text(), line + "\r" + std::string(line.size() - 1, ' ') + "\r");
}

TEST(ConsoleReport, QuietAndVerboseDrawNoProgressOnATerminal) {
  for (Verbosity verbosity : {Verbosity::kQuiet, Verbosity::kVerbose}) {
    Capture capture(verbosity, true);
    capture.At(110);
    capture.report().Planned(1, 1, "a.jpg");
    capture.report().Written(1, 1, "a.jpg", 1);
    capture.report().Finish();
    EXPECT_EQ(capture.Text().find('\r'), std::string::npos) << int(verbosity);
  }
}

}  // namespace
