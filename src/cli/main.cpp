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
// writer's private folder and the copy beside the destination.
platform::CleanupRecord cleanup;

const char kHelpHead[] =
    "usage: toxps [OPTIONS] -o OUT.xps PICTURE...\n"
    "       toxps [OPTIONS] -o OUT.xps --from-file LIST\n"
    "Writes one XPS document with a page per picture and per page of a TIFF file:\n"
    "JPEG, PNG and TIFF pictures' bytes embedded unchanged; GIF, BMP, WebP, PNM,\n"
    "HEIC, AVIF, JPEG 2000 and JPEG XL pictures as PNG of their samples.\n"
    "\n";
const char kHelpTail[] =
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
  if (inv.output == "-") WidenPipe(stdout);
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
      std::fputs((kHelpHead + OptionsHelp() + kHelpTail).c_str(), stdout);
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
