// toxps: converts pictures into one XPS document from the command line. It
// parses the options, hands them to the writer and reports the outcome; the
// document itself is the writer's, the same as the plug-in's.
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <new>
#include <string>

#include "cli/destination.h"
#include "cli/options.h"
#include "cli/picture_list.h"
#include "cli/report.h"
#include "cli/system.h"
#include "platform/arguments.h"
#include "platform/interrupt.h"
#include "platform/utf.h"
#include "writer/writer.h"
#include "xps/document_time.h"

namespace {

enum ExitStatus { kWritten = 0, kNotWritten = 1, kUsage = 2 };

// What a SIGINT, SIGTERM or SIGHUP removes before the process ends: the
// writer's private folder, the copy beside the destination, the spool of -o -.
platform::CleanupRecord cleanup;

const char kHelp[] =
    "usage: toxps [OPTIONS] -o OUT.xps PICTURE...\n"
    "       toxps [OPTIONS] -o OUT.xps --from-file LIST\n"
    "Writes one XPS document with a page per JPEG or PNG picture and per page of\n"
    "a TIFF file, each picture's bytes embedded unchanged.\n"
    "\n"
    "  -o, --output FILE    the document to write; '-' writes it to standard output\n"
    "      --from-file LIST read the pictures from LIST, one name per line\n"
    "                       ('-' reads standard input)\n"
    "      --pagesize SIZE  A3, A4 (default), A5, B5, Letter, Legal, Tabloid, any of\n"
    "                       them with -landscape; WxH with a unit (210x297mm,\n"
    "                       8.5x11in, 21x29.7cm, 612x792pt, 800x600px); or picture\n"
    "                       (each page the size of its picture)\n"
    "      --margin LENGTH  space round the picture (default 10px); a number with\n"
    "                       mm, cm, in, pt or px, a bare number is px\n"
    "      --fit MODE       into: fill the space inside the margin (default);\n"
    "                       shrink: the picture's own size unless it does not fit;\n"
    "                       fill: cover the space, the rest cut off at the page;\n"
    "                       exact: stretched to the space; enlarge: the picture's\n"
    "                       own size, or fitted when it is smaller\n"
    "      --auto-orient    a landscape page for a landscape picture\n"
    "      --dpi N[xM]      take every picture as N (by M) dots per inch\n"
    "      --rotate DEGREES turn every picture 90, 180 or 270 degrees clockwise\n"
    "      --exif-orientation ignore\n"
    "                       show pictures as stored, whatever their Exif tag says\n"
    "      --layout CxR     C columns by R rows of pictures a page (e.g. 2x2)\n"
    "      --gap LENGTH     space between the layout's cells (default 0; only with\n"
    "                       --layout)\n"
    "      --outline        an outline entry per picture file, and per folder\n"
    "      --jfif=false     store every JPEG and PNG as it is; by default a JPEG's\n"
    "                       resolution found only in Exif, or otherwise in JFIF, is\n"
    "                       stated in its JFIF segment, and a PNG's in its first\n"
    "                       pHYs, so that every reader shows it alike\n"
    "      --unchanged-only refuse a picture that would not be stored as it is (or in\n"
    "                       a new container around its data): one that would be\n"
    "                       decoded and stored as PNG\n"
    "      --store-once=false\n"
    "                       store a picture named twice, or a copy, twice\n"
    "      --title TEXT, --author TEXT, --subject TEXT, --keywords TEXT\n"
    "                       the document's properties\n"
    "      --threads N      at most N helper threads (0: none); as many as pay off\n"
    "                       on this machine when not given\n"
    "      --time SECONDS   the document's time, seconds since 1970 (else\n"
    "                       SOURCE_DATE_EPOCH; unset, 1980-01-01 00:00)\n"
    "      --force          replace a destination that is a JPEG, PNG or TIFF file\n"
    "  -q, --quiet          no warnings\n"
    "  -v, --verbose        a line per page\n"
    "  -h, --help           this text\n"
    "      --version        the version\n"
    "  --                   ends the options\n"
    "\n"
    "Exit status: 0 written, 1 not written (the reason on standard error),\n"
    "2 usage error. See toxps(1).\n";

int Usage(const std::string &why) {
  std::fprintf(stderr, "toxps: %s\nTry 'toxps --help' for more information.\n", why.c_str());
  return kUsage;
}

int NotWritten(const std::string &why) {
  std::fprintf(stderr, "toxps: %s\n", why.c_str());
  return kNotWritten;
}

// The list of --from-file, or the pictures of the command line.
int GatherPictures(const Invocation &inv, SourceList *pictures) {
  if (!inv.fromFile) {
    *pictures = inv.pictures;
    return kWritten;
  }
  std::string why;
  switch (ReadPictureList(inv.listFile, stdin, pictures, &why)) {
    case ListResult::kRead: return kWritten;
    case ListResult::kBad: return Usage(why);
    case ListResult::kUnreadable: break;
  }
  return NotWritten(why);
}

int Convert(const Invocation &inv, bool outputOpen) {
  if (inv.output == "-" && !outputOpen)
    return NotWritten(std::string("can't write the document to standard output: ") +
                      std::strerror(EBADF));
  // A binary document is no use on a screen, and would garble it.
  if (inv.output == "-" && IsTerminal(stdout))
    return Usage("won't write the document to a terminal; redirect standard output");
  if (inv.output == "-" && !MakeBinary(stdout))
    return NotWritten(std::string("can't write the document to standard output: ") +
                      std::strerror(errno));
  SourceList pictures;
  int gathered = GatherPictures(inv, &pictures);
  if (gathered != kWritten) return gathered;
  std::string why;
  if (!CheckNotAPicture(inv.output, inv.force, &why)) return Usage(why);
  std::string misnamed = NameWarning(inv.output);
  if (!misnamed.empty() && !inv.quiet) std::fprintf(stderr, "toxps: warning: %s\n", misnamed.c_str());

  Verbosity verbosity = inv.quiet ? Verbosity::kQuiet : inv.verbose ? Verbosity::kVerbose
                                                                    : Verbosity::kNormal;
  ConsoleReport report(stderr, verbosity, IsTerminal(stderr));
  XpsContext context;
  context.events = &report;
  context.cleanup = &cleanup;
  context.threads = inv.settings.threads;
  context.time = inv.settings.time;
  XpsError error;
  bool written = inv.output == "-"
                     ? WriteToStream(pictures, inv.settings.options, context, stdout, &error)
                     : WriteXpsPackage(inv.output, pictures, inv.settings.options, context, &error);
  report.Finish();
  if (!written) return NotWritten(error.Text());
  report.Summary();
  if (inv.verbose) {
    std::string where = inv.output == "-" ? "standard output" : ShownName(inv.output);
    size_t pages = inv.settings.options.PagesFor(report.Pictures());
    std::fprintf(stderr, "toxps: wrote %zu page%s to %s\n", pages, pages == 1 ? "" : "s", where.c_str());
  }
  return kWritten;
}

int Run(int argc, char **argv, bool outputOpen) {
  Invocation inv;
  std::string why;
  if (!ParseArguments(argc, argv, &inv, &why)) return Usage(why);
  switch (inv.action) {
    case Action::kHelp:
      std::fputs(kHelp, stdout);
      return kWritten;
    case Action::kVersion:
      std::printf("toxps %s\n", TOXPS_VERSION);
      return kWritten;
    case Action::kConvert:
      break;
  }
  if (!TimeFromEnvironment(inv.settings, &why)) return Usage(why);  // a slip in it is the caller's
  if (inv.output != "-" && NamesStandardOutput(inv.output)) inv.output = "-";
  platform::CleanUpOnInterrupt(&cleanup);  // without it a signal leaves what a kill does
  return Convert(inv, outputOpen);
}

}  // namespace

// The writer reports its own want of memory; the rest (a long list of
// pictures read whole, the options) ends here with the same reason.
int main(int argc, char **argv) {
  const bool outputOpen = PrepareStandardStreams();
  argv = platform::Utf8Arguments(argc, argv);
  try {
    return Run(argc, argv, outputOpen);
  } catch (const std::bad_alloc &) {
    std::fputs("toxps: out of memory\n", stderr);
    return kNotWritten;
  }
}
