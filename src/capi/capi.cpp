// The C interface over the writer: the settings table by name, the writer's
// one entry and its events as plain callbacks. No exception leaves here.
#include "toxps.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "writer/writer.h"

struct toxps_options {
  WriterSettings settings = ProgramDefaults();  // the command's
};

struct toxps_error {
  toxps_error_kind kind;
  std::string text;
};

namespace {

// Sets *error when the caller wants one; nothing more can be done when even
// the error cannot be made.
int Fail(toxps_error **error, toxps_error_kind kind, const std::string &text) {
  // A null `error` means the caller wants no details, and -1 alone tells of the failure. Otherwise
  // *error is overwritten without freeing what it held; the paths that return 0 never touch it.
  if (!error) return -1;
  try {
    *error = new toxps_error{kind, text};
  } catch (...) {
    *error = nullptr;
  }
  return -1;
}

int OutOfMemory(toxps_error **error) { return Fail(error, TOXPS_ERROR_MEMORY, "out of memory"); }

toxps_error_kind KindOf(XpsErrorKind kind) {
  // There is no default case, so a compiler can warn when a new kind is left out; a value outside
  // the enumerators ends as the system kind below.
  switch (kind) {
    case XpsErrorKind::kUsage: return TOXPS_ERROR_USAGE;
    case XpsErrorKind::kSource: return TOXPS_ERROR_SOURCE;
    case XpsErrorKind::kDestination: return TOXPS_ERROR_DESTINATION;
    case XpsErrorKind::kSystem: return TOXPS_ERROR_SYSTEM;
    case XpsErrorKind::kStopped: return TOXPS_ERROR_STOPPED;
    case XpsErrorKind::kOutOfMemory: return TOXPS_ERROR_MEMORY;
  }
  return TOXPS_ERROR_SYSTEM;
}

// The caller's callbacks behind the writer's events; a callback that asks to
// stop is remembered until the writer asks.
class CallbackEvents : public XpsEvents {
 public:
  explicit CallbackEvents(const toxps_events &events) : events_(events) {}
  void Planned(size_t page, size_t count, const std::string &source) override {
    // A null callback is skipped and counts as consent. stop_ is set but never cleared, so one
    // nonzero answer holds for the whole run.
    if (events_.planned && events_.planned(events_.data, page, count, source.c_str()) != 0)
      stop_ = true;
  }
  void Written(size_t page, size_t count, const std::string &source, uint64_t bytes) override {
    if (events_.written && events_.written(events_.data, page, count, source.c_str(), bytes) != 0)
      stop_ = true;
  }
  void Note(const XpsNote &note) override {
    if (IsWarning(note) && events_.warning) events_.warning(events_.data, WarningText(note).c_str());
  }
  bool StopRequested() override { return stop_; }

 private:
  // A copy, since Write may hand the constructor a temporary that is gone before the writer
  // starts.
  toxps_events events_;
  std::atomic<bool> stop_{false};  // set on the caller's thread, asked on any
};

// The caller's write function as the writer's sink.
class CallbackSink : public PackageSink {
 public:
  CallbackSink(toxps_write_fn write, void *data) : write_(write), data_(data) {}
  bool Write(const void *bytes, size_t n, std::string *reason) override {
    // Null means the bytes were taken; any string, even an empty one, is a refusal. Its text is
    // copied into *reason at once, and an empty one is replaced so that the message still says
    // something.
    const char *refused = write_(data_, bytes, n);
    if (!refused) return true;
    *reason = *refused ? refused : "the caller's write failed";
    return false;
  }
  bool Finish(std::string *) override { return true; }

 private:
  toxps_write_fn write_;
  void *data_;
};

// Writes to `destination`, or through `sink` when it is set.
int Write(const char *destination, PackageSink *sink, const char *const *pictures, size_t count,
          const toxps_options *options, const toxps_events *events, toxps_error **error) {
  if (!destination && !sink) return Fail(error, TOXPS_ERROR_USAGE, "no destination");
  // An empty list may come with a null array, which is then never read.
  if (count > 0 && !pictures) return Fail(error, TOXPS_ERROR_USAGE, "no pictures");
  static const toxps_options kDefaults;
  // Null options mean the program's defaults, built once on the first call that gets here. The
  // copy keeps whatever the steps below change within this run, away from the caller's options and
  // the shared defaults.
  WriterSettings settings = (options ? *options : kDefaults).settings;
  std::string why;
  // The environment is consulted only if the settings pass. Both steps must stay ahead of the copy
  // of settings.time into the context below, or the writer would get the time as it stood before
  // them.
  if (!CheckSettings(settings, &why) || !TimeFromEnvironment(settings, &why))
    return Fail(error, TOXPS_ERROR_USAGE, why);
  SourceList sources;
  for (size_t i = 0; i < count; i++) {
    // Pictures are counted from 1 for the caller: a null at index 2 is reported as picture 3.
    if (!pictures[i])
      return Fail(error, TOXPS_ERROR_USAGE, "picture " + std::to_string(i + 1) + " has no name");
    sources.push_back(pictures[i]);
  }
  CallbackEvents told(events ? *events : toxps_events());
  XpsContext context;
  context.events = &told;
  context.threads = settings.threads;
  context.time = settings.time;
  XpsError failure;
  bool written = sink ? WriteXpsPackageTo(sink, sources, settings.options, context, &failure)
                      : WriteXpsPackage(destination, sources, settings.options, context, &failure);
  if (written) return 0;
  return Fail(error, KindOf(failure.kind), failure.Text());
}

}  // namespace

extern "C" {

TOXPS_API const char *toxps_version(void) { return TOXPS_VERSION; }

// The text belongs to the error and ends with toxps_error_free; a null error gives an empty
// string, not null.
TOXPS_API const char *toxps_error_text(const toxps_error *error) {
  return error ? error->text.c_str() : "";
}

// Null maps to the memory kind because Fail leaves *error null when the error object itself could
// not be made.
TOXPS_API toxps_error_kind toxps_error_kind_of(const toxps_error *error) {
  return error ? error->kind : TOXPS_ERROR_MEMORY;
}

TOXPS_API void toxps_error_free(toxps_error *error) { delete error; }

TOXPS_API toxps_options *toxps_options_new(void) { return new (std::nothrow) toxps_options(); }

TOXPS_API void toxps_options_free(toxps_options *options) { delete options; }

TOXPS_API int toxps_options_set(toxps_options *options, const char *name, const char *value,
                                toxps_error **error) {
  if (!options || !name || !value)
    return Fail(error, TOXPS_ERROR_USAGE, "toxps_options_set needs options, a name and a value");
  try {
    std::string why;
    // CheckSettings runs only when a document is written, so a 0 from here does not promise that
    // the write will accept the settings together.
    if (ApplySetting(options->settings, name, value, &why)) return 0;
    return Fail(error, TOXPS_ERROR_USAGE, why);
  } catch (...) {
    return OutOfMemory(error);
  }
}

TOXPS_API const char *toxps_option_name(size_t index) {
  return index < kSettingCount ? kSettings[index].name : nullptr;
}

TOXPS_API toxps_option_kind toxps_option_kind_of(const char *name) {
  const Setting *setting = nullptr;
  try {
    if (name) setting = FindSetting(name);
  } catch (...) {
  }
  if (!setting) return TOXPS_OPTION_UNKNOWN;
  switch (setting->kind) {
    case SettingKind::kText: return TOXPS_OPTION_TEXT;
    case SettingKind::kFlag: return TOXPS_OPTION_FLAG;
    case SettingKind::kCount: return TOXPS_OPTION_COUNT;
  }
  return TOXPS_OPTION_UNKNOWN;
}

TOXPS_API const char *toxps_option_help(const char *name) {
  // Made once for every row, so that the texts live as long as the library.
  static const std::vector<std::string> *kHelp = [] {
    // Never deleted, so the returned pointers still hold while other statics are destroyed at
    // exit.
    auto *help = new (std::nothrow) std::vector<std::string>();
    try {
      if (help)
        for (size_t i = 0; i < kSettingCount; i++) help->push_back(SettingHelp(kSettings[i]));
    } catch (...) {
      // A partly filled table is emptied, not kept. The initialiser runs once, so after such a
      // failure each name gets null for the rest of the process.
      help->clear();
    }
    return help;
  }();
  const Setting *setting = nullptr;
  try {
    if (name) setting = FindSetting(name);
  } catch (...) {
  }
  // The row is the setting's offset in kSettings, the same order in which kHelp was filled. An
  // unknown name gets kSettingCount, one past the last row, and so null.
  size_t row = setting ? size_t(setting - kSettings) : kSettingCount;
  return kHelp && row < kHelp->size() ? (*kHelp)[row].c_str() : nullptr;
}

TOXPS_API int toxps_write(const char *destination, const char *const *pictures, size_t count,
                          const toxps_options *options, const toxps_events *events,
                          toxps_error **error) {
  try {
    return Write(destination, nullptr, pictures, count, options, events, error);
  } catch (...) {  // the writer returns its failures; only the list of names can throw here
    return OutOfMemory(error);
  }
}

TOXPS_API int toxps_write_to(toxps_write_fn write, void *data, const char *const *pictures,
                             size_t count, const toxps_options *options,
                             const toxps_events *events, toxps_error **error) {
  if (!write) return Fail(error, TOXPS_ERROR_USAGE, "no write function");
  try {
    CallbackSink sink(write, data);
    return Write(nullptr, &sink, pictures, count, options, events, error);
  } catch (...) {
    return OutOfMemory(error);
  }
}

}  // extern "C"
