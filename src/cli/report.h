// What toxps tells on standard error while the writer runs: warnings, a line
// per page written when verbose, and on a terminal a progress line for a long
// run. The failure itself is the caller's one line.
#ifndef TOXPS_CLI_REPORT_H
#define TOXPS_CLI_REPORT_H

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "xps/xps.h"

enum class Verbosity { kQuiet, kNormal, kVerbose };

class ConsoleReport : public XpsEvents {
 public:
  // `terminal`: whether `out` is one, so that a line can be redrawn.
  // `seconds` is a monotonic clock.
  ConsoleReport(FILE *out, Verbosity verbosity, bool terminal,
                std::function<double()> seconds = SteadySeconds);
  void Planned(size_t page, size_t count, const std::string &source) override;
  void Written(size_t page, size_t count, const std::string &source, uint64_t bytes) override;
  void WrittenIn(size_t page, size_t count, const std::string &source, uint64_t bytes,
                 const std::string &form) override;
  void WrittenAs(size_t page, size_t count, const std::string &source, size_t shownFrom) override;
  void Note(const XpsNote &note) override;
  // Never stops the writer; asked between parts on the thread that made the
  // report, it draws the progress line held back until it was due.
  bool StopRequested() override;
  // Clears the progress line; call it before printing the outcome.
  void Finish();
  // The warnings about the whole document, once it is written.
  void Summary();
  // The pictures written: a file of several pages gives one for each.
  size_t Pictures() const { return pictures_; }

  static double SteadySeconds();

 private:
  void Progress(const char *doing, size_t page, size_t count, bool always = false);
  bool Due(double now, bool always) const;
  void Show(double now);
  void Verbose(size_t page, size_t count, const std::string &source, const std::string &what);
  void Clear();
  void Draw();

  FILE *out_;
  Verbosity verbosity_;
  bool terminal_;
  std::function<double()> seconds_;
  double start_, drawnAt_ = -1;
  std::string line_;       // the progress line as it is now
  // The last progress not drawn when it was told (too early, or too soon
  // after the last): store-once tells a burst of pages at once, and the
  // pages' texts after it tell nothing.
  struct Held {
    const char *doing = nullptr;  // null: nothing held
    size_t page = 0, count = 0;
  } held_;
  std::thread::id owner_;
  size_t shownWidth_ = 0;  // of the progress line on screen, 0 when there is none
  size_t sizedOnlyWithJfif_ = 0;
  size_t pictures_ = 0;
};

#endif
