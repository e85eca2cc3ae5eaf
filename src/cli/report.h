// What toxps tells on standard error while the writer runs: warnings, a line
// per page when verbose, and on a terminal a progress line for a long run.
#ifndef TOXPS_CLI_REPORT_H
#define TOXPS_CLI_REPORT_H

#include <cstdio>
#include <functional>
#include <string>

#include "xps/xps.h"

enum class Verbosity { kQuiet, kNormal, kVerbose };

class ConsoleReport : public XpsEvents {
 public:
  // `terminal`: whether `out` is one, so that a line can be redrawn.
  // `seconds` is a monotonic clock.
  ConsoleReport(FILE *out, Verbosity verbosity, bool terminal,
                std::function<double()> seconds = SteadySeconds);
  void Warning(const std::string &text) override;
  void Planned(size_t page, size_t count, const std::string &source) override;
  // Clears the progress line; call it before printing the outcome.
  void Finish();

  static double SteadySeconds();

 private:
  void Clear();
  void Draw();

  FILE *out_;
  Verbosity verbosity_;
  bool terminal_;
  std::function<double()> seconds_;
  double start_, drawnAt_ = -1;
  size_t page_ = 0, count_ = 0;
  size_t shownWidth_ = 0;  // of the progress line on screen, 0 when there is none
};

#endif
