// What a document is made of and what the writer tells about it: the
// sources, the document's choices, the events and the reason of a failure.
// The writer's entry is writer/writer.h.
#ifndef TOXPS_XPS_H
#define TOXPS_XPS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "xps/document_time.h"

// Source file names (UTF-8 expected) in the order the caller gave them.
typedef std::deque<std::string> SourceList;

// Whose the fault is, so that a caller decides what to do by a kind, never
// by the words of the reason.
enum class XpsErrorKind {
  kUsage,        // the call's own arguments: an option, a name, the document's time
  kSource,       // a picture cannot be read, or is none that can be written
  kDestination,  // the document cannot be put in its place
  kSystem,       // the temporary folder, the archive being written, a thread
  kStopped,      // the events asked to stop
  kOutOfMemory,
};

// Why a call failed: what (the file, page or step) and the reason as the
// operating system or the library gives it. The caller prints it.
struct XpsError {
  std::string what;    // e.g. "page 2: 'b.jpg'"
  std::string reason;  // e.g. "No such file or directory"
  XpsErrorKind kind = XpsErrorKind::kSystem;
  std::string Text() const { return reason.empty() ? what : what + ": " + reason; }
};

enum class FitMode {
  kInto,     // scale the picture to fill the area inside the margin
  kShrink,   // the picture's own physical size, unless that does not fit
  kFill,     // scaled to cover the area; what passes the page (or cell) is not shown
  kExact,    // stretched to the area, its shape given up
  kEnlarge,  // the picture's own size, or fitted into the area when it is smaller
};

// A word about one page that is not its progress. The JPEG library's kinds
// carry its line as it prints it, without the line end, so that a caller
// that has always shown the library's own lines can show them unchanged.
struct XpsNote {
  enum class Kind {
    kWarning,         // the writer's: the page is written, but some readers may not show it as meant
    kLibraryWarning,  // the JPEG library's warning; the page is read on
    kLibraryError,    // the JPEG library's message for the failure the call then returns
    kCannotOpen,      // the file cannot be opened, and the call fails: `text` is the name it was opened by
    // Pages libgxps shows at another size than MuPDF, which jfif would
    // mend: `page` is how many, `source` empty. Told once, after the plan.
    kSizedOnlyWithJfif,
    // After a written document: `page` pages are stored as PNG (or CMYK
    // TIFF) of their decoded samples; `text` says so, naming their kinds
    // and whether any came from lossy data. `source` is empty.
    kStoredDecoded,
  };
  Kind kind;
  size_t page;         // from 1
  std::string source;  // as the caller named it
  std::string text;
};

// "page 2: 'b.jpg'": how every message names a page.
std::string PageSubject(size_t page, const std::string &source);

// Whether a note is a warning a caller shows (the writer's or the JPEG
// library's; the library's error and a file that will not open are the
// failure's reason already), and its line: "page 2: 'b.jpg': text".
bool IsWarning(const XpsNote &note);
std::string WarningText(const XpsNote &note);

// Told of the call's progress; the writer itself prints nothing. All but
// StopRequested come on the caller's thread.
class XpsEvents {
 public:
  virtual ~XpsEvents() = default;
  // Page `page` of `count` has been planned (in page order, before anything
  // is written): once for each page of a file of several. `count` is what
  // the names read so far give, and grows when a later file has several.
  virtual void Planned(size_t page, size_t count, const std::string &source) = 0;
  // Page `page`'s picture, `bytes` long, is in the archive (in page order).
  virtual void Written(size_t, size_t, const std::string &, uint64_t) {}
  // The same, with the form the picture is stored in ("stored unchanged",
  // "new TIFF header", "as PNG, from GIF"); told as a Written unless a
  // caller says more.
  virtual void WrittenIn(size_t page, size_t count, const std::string &source, uint64_t bytes,
                         const std::string &form) {
    (void)form;
    Written(page, count, source, bytes);
  }
  // Page `page`'s picture is in the archive as the part of page `shownFrom`,
  // an earlier one of the same bytes (store-once); told as a Written of no
  // bytes unless a caller says more.
  virtual void WrittenAs(size_t page, size_t count, const std::string &source, size_t shownFrom) {
    (void)shownFrom;
    Written(page, count, source, 0);
  }
  virtual void Note(const XpsNote &) {}
  // Asked between pages, on any of the writer's threads, and must not throw:
  // true ends the call as a failure with StoppedError(), leaving nothing
  // behind. A binding whose callback failed asks the writer to stop here.
  virtual bool StopRequested() { return false; }
};

// The failure of a call that its events asked to stop.
inline XpsError StoppedError() {
  return XpsError{"the conversion", "stopped by the caller", XpsErrorKind::kStopped};
}

// The longest page side or margin, in 1/96 inch (about 26 metres): far
// beyond any medium, yet small enough that no reader or layout arithmetic
// meets a number it cannot hold. A page of its picture's size keeps to it too.
const int32_t kMaxLength = 100000;

// The plug-in's page: A4 (210 x 297 mm) in whole units of 1/96 inch,
// rounded down, with its margin.
const int32_t kA4Width = 793, kA4Height = 1122;
const int32_t kDefaultMargin = 10;

// Everything a caller may choose; the defaults are the plug-in's document.
struct XpsOptions {
  // Page size in whole units of 1/96 inch; pagePerPicture makes every page
  // exactly its picture's size at its resolution instead.
  int32_t pageWidth = kA4Width, pageHeight = kA4Height;
  bool pagePerPicture = false;
  // The Print Schema keyword of the page size ("ISOA4", "NorthAmericaLetter",
  // ...), or empty for a size that has none.
  std::string mediaKeyword = "ISOA4";
  int32_t margin = kDefaultMargin;
  FitMode fit = FitMode::kInto;
  bool autoOrient = false;         // a landscape page for a landscape picture
  int32_t dpiX = 0, dpiY = 0;      // overrides every picture's resolution when > 0
  // Document properties; a core-properties part is written only when one is set.
  std::string title, author, subject, keywords;
  // Pictures a page: a grid of columns x rows cells in reading order, `gap`
  // apart inside the margin, each picture fitted into its cell as into a page.
  int32_t columns = 1, rows = 1, gap = 0;
  // A turn clockwise after the picture's own orientation: 0, 90, 180 or 270.
  int rotate = 0;
  bool exifOrientation = true;  // false: the picture as stored, its tag ignored
  bool outline = false;         // an outline entry per file, and per folder
  // A picture named more than once, or files of identical bytes, stored once.
  bool storeOnce = false;
  // Each picture's resolution stated where libgxps reads it as MuPDF does:
  // a JPEG's (found only in Exif or Photoshop's segment, which libgxps does
  // not read, or otherwise in JFIF) in its JFIF segment, a PNG's in its
  // first pHYs.
  bool jfif = false;
  // Refuse a picture that would not be stored unchanged or in a container
  // around its unchanged data: one that would be decoded.
  bool unchangedOnly = false;

  size_t PicturesPerPage() const { return size_t(columns) * size_t(rows); }
  // The pages `pictures` pictures fill, the last perhaps in part.
  size_t PagesFor(size_t pictures) const { return (pictures + PicturesPerPage() - 1) / PicturesPerPage(); }
};

namespace platform {
struct CleanupRecord;  // platform/interrupt.h
}

// Where a call runs, apart from what the document says.
struct XpsContext {
  XpsEvents *events = nullptr;  // not owned, may be null
  // Where the call's temporary files are recorded for a signal handler that
  // removes them (platform/interrupt.h); not owned, may be null.
  platform::CleanupRecord *cleanup = nullptr;
  // Helper threads: kDefaultThreads as many as pay off on this machine, 0
  // everything on the caller's thread, N at most N.
  static const int kDefaultThreads = -1;
  int threads = kDefaultThreads;
  // Every entry's date and the properties' dates; unset, the first a ZIP
  // entry can hold. Taken from here alone, never from the environment.
  DocumentTime time;
};

#endif
