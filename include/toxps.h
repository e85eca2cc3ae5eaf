/* toxps: pictures (JPEG, PNG, TIFF, and GIF, BMP, WebP, PNM, HEIC, AVIF,
 * JPEG 2000 and JPEG XL as PNG of their samples) into one XPS document, a
 * page per picture, the bytes of JPEG, PNG and TIFF pictures embedded
 * unchanged. The C interface of the writer; see
 * toxps(3). C99, and usable from C++.
 *
 *   toxps_options *o = toxps_options_new();
 *   toxps_error *e = NULL;
 *   const char *pictures[] = {"a.jpg", "b.png"};
 *   if (!o || toxps_options_set(o, "pagesize", "Letter", &e) != 0 ||
 *       toxps_write("out.xps", pictures, 2, o, NULL, &e) != 0)
 *     fprintf(stderr, "%s\n", e ? toxps_error_text(e) : "out of memory");
 *   toxps_error_free(e);
 *   toxps_options_free(o);
 */
#ifndef TOXPS_H
#define TOXPS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TOXPS_STATIC) /* linked from the archive, as the bindings do */
#define TOXPS_API
#elif defined(_WIN32) && defined(TOXPS_BUILDING)
#define TOXPS_API __declspec(dllexport)
#elif defined(_WIN32)
#define TOXPS_API __declspec(dllimport)
#elif defined(TOXPS_BUILDING)
#define TOXPS_API __attribute__((visibility("default")))
#else
#define TOXPS_API
#endif

/* The library's version, "MAJOR.MINOR.PATCH". */
TOXPS_API const char *toxps_version(void);

/* ---- errors */

typedef struct toxps_error toxps_error;

typedef enum toxps_error_kind {
  TOXPS_ERROR_USAGE = 1,       /* an unknown option, a bad value or argument */
  TOXPS_ERROR_FAILED = 2,      /* 0.1's one kind for the next three; no longer given */
  TOXPS_ERROR_STOPPED = 3,     /* an event callback asked to stop */
  TOXPS_ERROR_MEMORY = 4,      /* out of memory */
  TOXPS_ERROR_SOURCE = 5,      /* a picture cannot be read or is none that can be written */
  TOXPS_ERROR_DESTINATION = 6, /* the document cannot be put in its place */
  TOXPS_ERROR_SYSTEM = 7       /* the temporary folder, the archive being written, a thread */
} toxps_error_kind;

/* The reason as one line of UTF-8 text ("page 2: 'b.jpg': No such file or
 * directory"); valid until the error is freed. */
TOXPS_API const char *toxps_error_text(const toxps_error *error);
TOXPS_API toxps_error_kind toxps_error_kind_of(const toxps_error *error);
/* Frees an error; NULL is allowed. */
TOXPS_API void toxps_error_free(toxps_error *error);

/* Every function that can fail returns 0 on success and -1 on failure; then,
 * when `error` is not NULL, *error is a new error the caller frees (or NULL
 * when even that could not be allocated). */

/* ---- options */

typedef struct toxps_options toxps_options;

typedef enum toxps_option_kind {
  TOXPS_OPTION_UNKNOWN = 0,
  TOXPS_OPTION_TEXT = 1,  /* any text: "A4", "10mm", "300x600", a title */
  TOXPS_OPTION_FLAG = 2,  /* "true" or "false" */
  TOXPS_OPTION_COUNT = 3  /* a whole number as text: "4" */
} toxps_option_kind;

/* The command's defaults: A4 pages, a 10 px margin, pictures fitted into the
 * page, a picture named twice stored once, no properties, as many threads as
 * pay off. NULL when out of memory. */
TOXPS_API toxps_options *toxps_options_new(void);
TOXPS_API void toxps_options_free(toxps_options *options);

/* Sets one option by the long name of a toxps(1) option that shapes the
 * document, '_' allowed for '-' ("pagesize", "margin", "auto-orient",
 * "layout", "title", "threads", ...; toxps_option_name lists them). The
 * value is text as on the command line; a flag takes "true" or "false". On
 * failure (TOXPS_ERROR_USAGE) the options are as they were. */
TOXPS_API int toxps_options_set(toxps_options *options, const char *name, const char *value,
                                toxps_error **error);

/* The option names in order: index 0, 1, ... until NULL. */
TOXPS_API const char *toxps_option_name(size_t index);
/* The kind of value an option takes, TOXPS_OPTION_UNKNOWN for no option. */
TOXPS_API toxps_option_kind toxps_option_kind_of(const char *name);
/* What an option does, one line of text with its default ("space round the
 * picture; ... (default 10px)"), as toxps --help tells it; NULL for no
 * option. Valid for as long as the library is loaded. */
TOXPS_API const char *toxps_option_help(const char *name);

/* ---- writing */

/* What a call tells while it runs, on the calling thread. Any member may be
 * NULL. A callback that returns nonzero stops the conversion before the next
 * part of the document: toxps_write then fails with TOXPS_ERROR_STOPPED and
 * leaves nothing behind. A callback must return: never leave it by longjmp
 * or a C++ exception. */
typedef struct toxps_events {
  void *data; /* handed to every callback */
  /* Page `page` (from 1) of `count`, the picture `picture`, is read and laid
   * out; every page is planned, in order, before anything is written: a file
   * of several pages once for each. `count` is the pages the pictures read so
   * far give: a later file of several pages makes it grow. */
  int (*planned)(void *data, size_t page, size_t count, const char *picture);
  /* Page `page`'s picture, `bytes` long, is in the document (in page order). */
  int (*written)(void *data, size_t page, size_t count, const char *picture, uint64_t bytes);
  /* A page that is written but that some readers may not show as meant, or
   * the JPEG library's warning about it: one line, "page 2: 'b.jpg': ...". */
  void (*warning)(void *data, const char *text);
} toxps_events;

/* Writes one XPS document to `destination` with a page per picture, in
 * order. `options` and `events` may be NULL (the defaults, no events). On
 * success the whole document is in place; on failure the destination is as
 * it was and no temporary file is left. Calls may run at once on several
 * threads, sharing an options object that none of them changes. */
TOXPS_API int toxps_write(const char *destination, const char *const *pictures, size_t count,
                          const toxps_options *options, const toxps_events *events,
                          toxps_error **error);

/* Takes the document's next `size` bytes, in order: NULL when they are
 * taken, else a reason in a few words ("the disk is full"), which fails the
 * call (TOXPS_ERROR_DESTINATION) with that text; it need only stay valid until
 * the callback returns. Called on the calling thread, never after it failed. */
typedef const char *(*toxps_write_fn)(void *data, const void *bytes, size_t size);

/* Writes the same document as toxps_write, through `write` (handed `data`)
 * as it is made: the first bytes come before the last picture is read, and
 * nothing is spooled. Bad pictures fail the call before any byte is written;
 * a failure later (a picture changed since it was read, `write` refusing)
 * leaves what was written, which is no document. */
TOXPS_API int toxps_write_to(toxps_write_fn write, void *data, const char *const *pictures,
                             size_t count, const toxps_options *options,
                             const toxps_events *events, toxps_error **error);

#ifdef __cplusplus
}
#endif

#endif
