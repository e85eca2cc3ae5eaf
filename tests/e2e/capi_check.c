/* The C interface as a C99 program sees it: options by name and their
 * refusals, the error's kind and text, events, a stop from a callback, and
 * one document written with chosen options, which the caller compares with
 * the command's.
 *   capi_check SCRATCH_DIR PICTURE...   (the second picture a TIFF of two pages;
 *   SCRATCH_DIR/cut.jpg and cut.tif pictures cut short)
 * writes SCRATCH_DIR/c.xps as toxps --pagesize Letter-landscape --margin 5mm
 * --auto-orient --title "C API" --threads 2 does; exit 0 when every check holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <toxps.h>

/* How the system says a file is missing. */
#ifdef _WIN32
#define NOT_FOUND "File not found"
#else
#define NOT_FOUND "No such file or directory"
#endif

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    failures++;
    fprintf(stderr, "FAIL: %s\n", what);
  }
}

static char *joined(const char *folder, const char *name) {
  char *path = malloc(strlen(folder) + strlen(name) + 2);
  if (!path) exit(2);
  sprintf(path, "%s/%s", folder, name);
  return path;
}

static int exists(const char *path) {
  FILE *f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

#define MOST_PAGES 64

typedef struct Seen {
  size_t calls, last_page, last_count, stop_after, written;
  const char *const *pictures; /* as given */
  const char *named[MOST_PAGES]; /* each page's picture as planned */
  int planned_as_given, in_order;
  uint64_t bytes;
} Seen;

/* The document through a write callback: into a file, or refused. */
static const char *to_file(void *data, const void *bytes, size_t size) {
  return fwrite(bytes, 1, size, (FILE *)data) == size ? NULL : "the file took fewer bytes";
}

static const char *no_room(void *data, const void *bytes, size_t size) {
  (void)bytes;
  *(size_t *)data += size;
  return "no room left";
}

/* Once a page, in order: the two-page TIFF, the second picture, twice. */
static int planned(void *data, size_t page, size_t count, const char *picture) {
  Seen *seen = data;
  const char *given = seen->pictures[page < 2 ? 0 : page < 4 ? 1 : page - 2];
  seen->calls++;
  if (page != seen->calls || page > MOST_PAGES || strcmp(picture, given) != 0) seen->planned_as_given = 0;
  if (page <= MOST_PAGES) seen->named[page - 1] = given;
  seen->last_page = page;
  seen->last_count = count;
  return seen->stop_after && seen->calls >= seen->stop_after;
}

static int written(void *data, size_t page, size_t count, const char *picture, uint64_t bytes) {
  Seen *seen = data;
  if (page != ++seen->written || count != seen->last_count || page > MOST_PAGES ||
      !seen->named[page - 1] || strcmp(picture, seen->named[page - 1]) != 0)
    seen->in_order = 0;
  seen->bytes += bytes;
  return 0;
}

/* The warnings a call gave. */
typedef struct Warned {
  size_t count;
  char last[512];
} Warned;

static void warning(void *data, const char *text) {
  Warned *warned = data;
  warned->count++;
  snprintf(warned->last, sizeof warned->last, "%s", text);
}

/* A picture that fails the call: only the failure tells of it, no warning
 * callback (the JPEG library's own warning before its error aside). */
static void fails_unwarned(const char *document, const char *first, const char *bad,
                           const char *reason, const char *library_warning) {
  const char *list[2];
  toxps_error *error = NULL;
  toxps_events events;
  Warned warned;
  list[0] = first;
  list[1] = bad;
  memset(&events, 0, sizeof events);
  memset(&warned, 0, sizeof warned);
  events.data = &warned;
  events.warning = warning;
  check(toxps_write(document, list, 2, NULL, &events, &error) == -1, bad);
  check(error && toxps_error_kind_of(error) == TOXPS_ERROR_SOURCE &&
            strstr(toxps_error_text(error), "page 2: '") == toxps_error_text(error) &&
            strstr(toxps_error_text(error), reason) != NULL,
        error ? toxps_error_text(error) : "no error");
  if (library_warning)
    check(warned.count == 1 && strstr(warned.last, library_warning) != NULL, warned.last);
  else
    check(warned.count == 0, warned.last);
  toxps_error_free(error);
  check(!exists(document), "nothing written for a picture that fails");
}

/* A refused option: -1, a usage error naming the fault, options unchanged. */
static void refused(toxps_options *options, const char *name, const char *value, const char *reason) {
  toxps_error *error = NULL;
  int result = toxps_options_set(options, name, value, &error);
  check(result == -1 && error != NULL, name);
  if (error) {
    check(toxps_error_kind_of(error) == TOXPS_ERROR_USAGE, reason);
    check(strstr(toxps_error_text(error), reason) != NULL, toxps_error_text(error));
  }
  toxps_error_free(error);
}

int main(int argc, char **argv) {
  const char *const *pictures = (const char *const *)argv + 2;
  size_t count = (size_t)(argc - 2);
  toxps_options *options;
  toxps_error *error = NULL;
  toxps_events events;
  Seen seen;
  size_t i;
  char *document, *missing, *cut_jpeg, *cut_tiff;
  static const struct {
    const char *name, *value;
  } chosen[] = {
    {"pagesize", "Letter-landscape"}, {"margin", "5mm"}, {"auto_orient", "true"},
    {"title", "C API"}, {"threads", "2"},
  };
  if (argc < 3) {
    fprintf(stderr, "usage: capi_check SCRATCH_DIR PICTURE...\n");
    return 2;
  }
  document = joined(argv[1], "c.xps");
  missing = joined(argv[1], "missing.jpg");
  cut_jpeg = joined(argv[1], "cut.jpg");
  cut_tiff = joined(argv[1], "cut.tif");
  check(strcmp(toxps_version(), "0") > 0, "a version");

  /* The names and kinds of the options. */
  check(strcmp(toxps_option_name(0), "pagesize") == 0, "the first option");
  for (i = 0; toxps_option_name(i); i++)
    check(toxps_option_kind_of(toxps_option_name(i)) != TOXPS_OPTION_UNKNOWN, toxps_option_name(i));
  check(i >= 16, "every option");
  /* Past the last, none: AddressSanitizer sees a read beyond the table. */
  check(toxps_option_name(i + 1) == NULL && toxps_option_name(i + 1000) == NULL &&
            toxps_option_name((size_t)-1) == NULL,
        "no option past the last");
  check(toxps_option_kind_of("auto_orient") == TOXPS_OPTION_FLAG, "auto_orient is a flag");
  check(toxps_option_kind_of("threads") == TOXPS_OPTION_COUNT, "threads is a count");
  check(toxps_option_kind_of("margin") == TOXPS_OPTION_TEXT, "margin is a text");
  check(toxps_option_kind_of("output") == TOXPS_OPTION_UNKNOWN, "output is the command's");
  check(strstr(toxps_option_help("margin"), "(default 10px)") != NULL, "margin's help and default");
  check(toxps_option_help("output") == NULL, "output has no help here");

  options = toxps_options_new();
  if (!options) return 2;
  refused(options, "pagsize", "A4", "unknown option 'pagsize'");
  refused(options, "pagesize", "A9", "bad page size 'A9'");
  refused(options, "auto-orient", "1", "bad auto-orient '1'");
  refused(options, "threads", "many", "bad threads 'many'");
  refused(options, "margin", NULL, "needs options, a name and a value");
  check(toxps_options_set(options, "margin", "bad", NULL) == -1, "no error wanted");

  /* Options that do not go together fail the call, not the setter. */
  check(toxps_options_set(options, "margin", "400", &error) == 0, "a wide margin is set");
  check(toxps_write(document, pictures, count, options, NULL, &error) == -1, "too wide a margin");
  check(error && toxps_error_kind_of(error) == TOXPS_ERROR_USAGE &&
            strstr(toxps_error_text(error), "leaves no room") != NULL, "the margin's reason");
  toxps_error_free(error);
  error = NULL;
  check(!exists(document), "nothing written for bad options");

  /* A failed conversion: a missing picture, and ones cut short. */
  fails_unwarned(document, pictures[0], missing, NOT_FOUND, NULL);
  fails_unwarned(document, pictures[0], cut_tiff, "past the end of the file", NULL);
  fails_unwarned(document, pictures[0], cut_jpeg, "contains no image", "Premature end of JPEG file");

  /* A destination in a folder that is not there: the destination's kind. */
  {
    char *lost = joined(missing, "out.xps");
    check(toxps_write(lost, pictures, count, NULL, NULL, &error) == -1, "no folder");
    check(error && toxps_error_kind_of(error) == TOXPS_ERROR_DESTINATION,
          error ? toxps_error_text(error) : "no error");
    toxps_error_free(error);
    error = NULL;
    free(lost);
  }

  /* A callback that stops the call after the first page. */
  memset(&seen, 0, sizeof seen);
  seen.pictures = pictures;
  seen.planned_as_given = seen.in_order = 1;
  seen.stop_after = 1;
  memset(&events, 0, sizeof events);
  events.data = &seen;
  events.planned = planned;
  events.written = written;
  check(toxps_write(document, pictures, count, NULL, &events, &error) == -1, "stopped");
  check(error && toxps_error_kind_of(error) == TOXPS_ERROR_STOPPED, "a stop's kind");
  check(seen.calls == 1 && seen.written == 0 && !exists(document), "stopped at once, nothing written");
  toxps_error_free(error);
  error = NULL;

  /* The document with chosen options, and every page told. */
  for (i = 0; i < sizeof chosen / sizeof chosen[0]; i++)
    check(toxps_options_set(options, chosen[i].name, chosen[i].value, &error) == 0, chosen[i].name);
  memset(&seen, 0, sizeof seen);
  seen.pictures = pictures;
  seen.planned_as_given = seen.in_order = 1;
  if (toxps_write(document, pictures, count, options, &events, &error) != 0)
    check(0, error ? toxps_error_text(error) : "out of memory");
  check(seen.calls == count + 1 && seen.last_page == count + 1 && seen.last_count == count + 1 &&
            seen.planned_as_given,
        "every page planned, each once");
  check(seen.written == count + 1 && seen.in_order && seen.bytes > 1000, "every page written, in order");

  /* The same document through a callback, and a callback that refuses: its
   * reason is the call's. */
  {
    char *streamed = joined(argv[1], "c-stream.xps");
    FILE *out = fopen(streamed, "wb");
    size_t offered = 0;
    check(out != NULL, "a file for the stream");
    if (out) {
      check(toxps_write_to(to_file, out, pictures, count, options, NULL, &error) == 0,
            error ? toxps_error_text(error) : "written through a callback");
      check(fclose(out) == 0, "the stream's file closed");
    }
    toxps_error_free(error);
    error = NULL;
    check(toxps_write_to(no_room, &offered, pictures, count, options, NULL, &error) == -1, "refused");
    check(error && toxps_error_kind_of(error) == TOXPS_ERROR_DESTINATION &&
              strstr(toxps_error_text(error), "no room left") != NULL && offered > 0,
          "a refusal's reason and kind");
    toxps_error_free(error);
    error = NULL;
    check(toxps_write_to(NULL, NULL, pictures, count, options, NULL, &error) == -1 && error &&
              toxps_error_kind_of(error) == TOXPS_ERROR_USAGE,
          "no write function");
    free(streamed);
  }
  toxps_error_free(error);
  toxps_options_free(options);
  toxps_options_free(NULL);
  toxps_error_free(NULL);
  free(document);
  free(missing);
  free(cut_jpeg);
  free(cut_tiff);
  if (failures) fprintf(stderr, "%d failed\n", failures);
  return failures ? 1 : 0;
}
