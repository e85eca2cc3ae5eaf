#include "cli/report.h"

#include <chrono>

namespace {

// A run shorter than this gets no progress line; a shown one is redrawn at
// most this often, so that a terminal is not flooded.
const double kQuietStart = 1.0;
const double kRedrawEvery = 0.1;

}  // namespace

ConsoleReport::ConsoleReport(FILE *out, Verbosity verbosity, bool terminal,
                             std::function<double()> seconds)
    : out_(out), verbosity_(verbosity), terminal_(terminal), seconds_(std::move(seconds)),
      start_(seconds_()) {}

double ConsoleReport::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ConsoleReport::Warning(const std::string &text) {
  if (verbosity_ == Verbosity::kQuiet) return;
  bool redraw = shownWidth_ > 0;
  Clear();
  std::fprintf(out_, "toxps: warning: %s\n", text.c_str());
  if (redraw) Draw();
  std::fflush(out_);
}

void ConsoleReport::Planned(size_t page, size_t count, const std::string &source) {
  page_ = page;
  count_ = count;
  if (verbosity_ == Verbosity::kVerbose) {
    std::fprintf(out_, "toxps: page %zu of %zu: '%s'\n", page, count, source.c_str());
    std::fflush(out_);
    return;
  }
  if (verbosity_ != Verbosity::kNormal || !terminal_) return;
  double now = seconds_();
  if (now - start_ < kQuietStart || (drawnAt_ >= 0 && now - drawnAt_ < kRedrawEvery)) return;
  drawnAt_ = now;
  Draw();
  std::fflush(out_);
}

void ConsoleReport::Finish() {
  Clear();
  std::fflush(out_);
}

void ConsoleReport::Draw() {
  std::string line = "toxps: page " + std::to_string(page_) + " of " + std::to_string(count_);
  // Spaces cover what a longer line before left; no terminal codes needed.
  size_t width = line.size();
  if (width < shownWidth_) line.append(shownWidth_ - width, ' ');
  std::fprintf(out_, "\r%s", line.c_str());
  shownWidth_ = width > shownWidth_ ? width : shownWidth_;
}

void ConsoleReport::Clear() {
  if (shownWidth_ == 0) return;
  std::fprintf(out_, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  shownWidth_ = 0;
}
