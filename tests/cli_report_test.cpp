// What toxps prints on standard error while the writer runs, with a clock
// the test moves: warnings, verbose page lines, the progress line on a
// terminal for a long run, and its clearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

TEST(ConsoleReport, WarningsAndPageLinesByVerbosity) {
  const struct {
    Verbosity verbosity;
    const char *expected;
  } cases[] = {
    {Verbosity::kQuiet, ""},
    {Verbosity::kNormal, "toxps: warning: page 2: odd\n"},
    {Verbosity::kVerbose,
     "toxps: page 1 of 2: 'a.jpg'\ntoxps: warning: page 2: odd\ntoxps: page 2 of 2: 'b c.jpg'\n"},
  };
  for (const auto &c : cases) {
    // Not a terminal: the clock past a second must still draw no progress line.
    Capture capture(c.verbosity, false);
    capture.report().Planned(1, 2, "a.jpg");
    capture.At(105);
    capture.report().Warning("page 2: odd");
    capture.report().Planned(2, 2, "b c.jpg");
    capture.report().Finish();
    EXPECT_EQ(capture.Text(), c.expected) << int(c.verbosity);
  }
}

TEST(ConsoleReport, ShortRunOnATerminalShowsNoProgress) {
  Capture capture(Verbosity::kNormal, true);
  for (size_t page = 1; page <= 50; page++) {
    capture.At(100 + 0.01 * double(page));
    capture.report().Planned(page, 50, "a.jpg");
  }
  capture.report().Finish();
  EXPECT_EQ(capture.Text(), "");
}

TEST(ConsoleReport, LongRunOnATerminalDrawsRedrawsAndClears) {
  Capture capture(Verbosity::kNormal, true);
  capture.At(100.5);
  capture.report().Planned(1, 120, "a.jpg");   // too early
  capture.At(101.0);
  capture.report().Planned(9, 120, "a.jpg");   // drawn
  capture.At(101.05);
  capture.report().Planned(10, 120, "a.jpg");  // too soon after the last
  capture.At(101.2);
  capture.report().Planned(100, 120, "a.jpg");  // longer: drawn again
  capture.report().Warning("page 100: odd");    // clears, prints, redraws
  capture.report().Finish();
  const std::string blank(22, ' ');  // as wide as "toxps: page 100 of 120"
  EXPECT_EQ(capture.Text(),
            "\rtoxps: page 9 of 120"
            "\rtoxps: page 100 of 120"
            "\r" + blank + "\r"
            "toxps: warning: page 100: odd\n"
            "\rtoxps: page 100 of 120"
            "\r" + blank + "\r");
}

TEST(ConsoleReport, ShorterLineCoversTheLongerOne) {
  Capture capture(Verbosity::kNormal, true);
  capture.At(102);
  capture.report().Planned(1000, 1000, "a.jpg");
  capture.At(103);
  capture.report().Planned(1, 2, "a.jpg");
  capture.report().Finish();
  EXPECT_EQ(capture.Text(), "\rtoxps: page 1000 of 1000\rtoxps: page 1 of 2      \r" +
                                std::string(24, ' ') + "\r");
}

TEST(ConsoleReport, QuietAndVerboseDrawNoProgressOnATerminal) {
  for (Verbosity verbosity : {Verbosity::kQuiet, Verbosity::kVerbose}) {
    Capture capture(verbosity, true);
    capture.At(110);
    capture.report().Planned(1, 1, "a.jpg");
    capture.report().Finish();
    EXPECT_EQ(capture.Text().find('\r'), std::string::npos) << int(verbosity);
  }
}

}  // namespace
