#include "cli/report.h"

#include <chrono>

#include "platform/utf.h"

namespace {

// A run shorter than this gets no progress line; a shown one is redrawn at
// most this often, so that a terminal is not flooded.
const double kQuietStart = 1.0;
const double kRedrawEvery = 0.1;

}  // namespace

ConsoleReport::ConsoleReport(FILE *out, Verbosity verbosity, bool terminal,
                             std::function<double()> seconds)
    : out_(out), verbosity_(verbosity), terminal_(terminal), seconds_(std::move(seconds)),
      start_(seconds_()), owner_(std::this_thread::get_id()) {}

double ConsoleReport::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The failure is told once, by the caller's line: the JPEG library's message
// for it and the name that did not open are in that line already.
void ConsoleReport::Summary() {
  if (sizedOnlyWithJfif_ == 0 || verbosity_ == Verbosity::kQuiet) return;
  size_t n = sizedOnlyWithJfif_;
  std::fprintf(out_,
               "toxps: warning: %zu %s %s resolution only in Exif or Photoshop data, which libgxps "
               "does not read, or otherwise in JFIF: it shows %s at another size than MuPDF; "
               "--jfif states it for both\n",
               n, n == 1 ? "page has its" : "pages have their", n == 1 ? "picture's" : "pictures'",
               n == 1 ? "it" : "them");
  std::fflush(out_);
}

void ConsoleReport::Note(const XpsNote &note) {
  if (note.kind == XpsNote::Kind::kSizedOnlyWithJfif) {
    sizedOnlyWithJfif_ = note.page;
    return;
  }
  if (!IsWarning(note) || verbosity_ == Verbosity::kQuiet) return;
  bool redraw = shownWidth_ > 0;
  Clear();
  std::string line = "toxps: warning: " + WarningText(note);
  std::fprintf(out_, "%s\n", line.c_str());
  if (redraw) Draw();
  std::fflush(out_);
}

void ConsoleReport::Planned(size_t page, size_t count, const std::string &) {
  Progress("reading ", page, count);
}

void ConsoleReport::Written(size_t page, size_t count, const std::string &source, uint64_t bytes) {
  Verbose(page, count, source, std::to_string(bytes) + " bytes");
}

void ConsoleReport::WrittenIn(size_t page, size_t count, const std::string &source, uint64_t bytes,
                              const std::string &form) {
  Verbose(page, count, source, form + ", " + std::to_string(bytes) + " bytes");
}

void ConsoleReport::WrittenAs(size_t page, size_t count, const std::string &source, size_t shownFrom) {
  Verbose(page, count, source, "the same picture as page " + std::to_string(shownFrom));
}

void ConsoleReport::Verbose(size_t page, size_t count, const std::string &source,
                            const std::string &what) {
  pictures_ = count;
  if (verbosity_ == Verbosity::kVerbose) {
    std::fprintf(out_, "toxps: page %zu of %zu: %s, %s\n", page, count, ShownName(source).c_str(),
                 what.c_str());
    std::fflush(out_);
    return;
  }
  // The last page is always shown: store-once tells a picture's later pages
  // all at once, and the pages' texts then take the rest of the run.
  Progress("", page, count, page == count);
}

void ConsoleReport::Progress(const char *doing, size_t page, size_t count, bool always) {
  if (verbosity_ != Verbosity::kNormal || !terminal_) return;
  held_ = Held{doing, page, count};
  double now = seconds_();
  if (Due(now, always)) Show(now);
}

bool ConsoleReport::Due(double now, bool always) const {
  return now - start_ >= kQuietStart && (always || drawnAt_ < 0 || now - drawnAt_ >= kRedrawEvery);
}

void ConsoleReport::Show(double now) {
  drawnAt_ = now;
  line_ = std::string("toxps: ") + held_.doing + "page " + std::to_string(held_.page) + " of " +
          std::to_string(held_.count);
  held_ = Held();
  Draw();
  std::fflush(out_);
}

// The writer may ask on its helpers' threads too, where nothing is drawn.
bool ConsoleReport::StopRequested() {
  if (std::this_thread::get_id() == owner_ && held_.doing) {
    double now = seconds_();
    if (Due(now, false)) Show(now);
  }
  return false;
}

void ConsoleReport::Finish() {
  held_ = Held();
  Clear();
  std::fflush(out_);
}

void ConsoleReport::Draw() {
  // Spaces cover what a longer line before left; no terminal codes needed.
  size_t width = line_.size();
  std::string shown = line_;
  if (width < shownWidth_) shown.append(shownWidth_ - width, ' ');
  std::fprintf(out_, "\r%s", shown.c_str());
  shownWidth_ = width > shownWidth_ ? width : shownWidth_;
}

void ConsoleReport::Clear() {
  if (shownWidth_ == 0) return;
  std::fprintf(out_, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  shownWidth_ = 0;
}
