/* libvelloran: Japanese text converted line by line into Shift_JIS (code
 * page 932) or UTF-8, as sjisconv converts it.
 *
 * Each line's code (JIS, EUC-JP or Shift_JIS) is decided on its own, and the
 * JIS shift state carries from one line to the next. A converter holds the
 * state of one stream: two converters share nothing, so each may be used on
 * a thread of its own (one converter must not be used by two threads at
 * once).
 *
 * Usable from C99 and C++. Every call that can fail returns a velloran_status;
 * no call throws, aborts or prints.
 */
#ifndef VELLORAN_VELLORAN_H
#define VELLORAN_VELLORAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELLORAN_VERSION_MAJOR 1
#define VELLORAN_VERSION_MINOR 0
#define VELLORAN_VERSION_PATCH 0
/* 10000 * major + 100 * minor + patch: 10000 for 1.0.0. */
#define VELLORAN_VERSION_NUMBER \
    (VELLORAN_VERSION_MAJOR * 10000 + VELLORAN_VERSION_MINOR * 100 + VELLORAN_VERSION_PATCH)

/* The version of the library that runs, as VELLORAN_VERSION_NUMBER gives it
 * for the headers a program was built with. */
int velloran_version(void);
/* The same as text, "1.0.0". */
const char *velloran_version_string(void);

typedef enum velloran_status {
    VELLORAN_OK = 0,
    VELLORAN_ERROR_ARGUMENT = 1, /* a null pointer or a value out of range */
    VELLORAN_ERROR_MEMORY = 2,   /* memory ran out; the converter is as it was (but for a
                                    feed while a line longer than the piece fed and than
                                    4 KiB waits for its end: that converter then gives
                                    this error for every feed and the finish) */
    VELLORAN_ERROR_FINISHED = 3, /* feed or finish after finish */
    VELLORAN_ERROR_LIMIT = 4     /* the output would pass the limit set in the options */
} velloran_status;

/* "memory exhausted" and the like, in English; never null. */
const char *velloran_status_text(velloran_status status);

/* The code of the input (sjisconv --from). */
typedef enum velloran_source {
    VELLORAN_SOURCE_AUTO = 0,      /* each line's code decided on its own */
    VELLORAN_SOURCE_JIS = 1,       /* every line with a byte of 0x80 or above taken for JIS */
    VELLORAN_SOURCE_EUC_JP = 2,    /* ... for EUC-JP */
    VELLORAN_SOURCE_SHIFT_JIS = 3, /* ... for Shift_JIS */
    VELLORAN_SOURCE_UTF_8 = 4      /* every line is UTF-8 text */
} velloran_source;

/* The code of the output (sjisconv --to). */
typedef enum velloran_target {
    VELLORAN_TARGET_SHIFT_JIS = 0, /* code page 932 */
    VELLORAN_TARGET_UTF_8 = 1
} velloran_target;

typedef enum velloran_eol {
    VELLORAN_EOL_CRLF = 0, /* every line ended by CR LF, as the desktop program saves */
    VELLORAN_EOL_LF = 1
} velloran_eol;

typedef struct velloran_options {
    velloran_source source;
    velloran_target target;
    velloran_eol eol;
    int bom;    /* nonzero: a UTF-8 byte order mark at the start of the output (UTF-8 only) */
    int report; /* nonzero: every line examined as sjisconv --report examines it */
    /* The most output that may wait to be taken (velloran_converter_take);
     * 0: no limit. A feed that would pass it fails with VELLORAN_ERROR_LIMIT
     * and takes nothing. */
    size_t max_pending;
} velloran_options;

/* The defaults: auto, Shift_JIS, CR LF, no BOM, no report, no limit. */
void velloran_options_init(velloran_options *options);

/* A warning, as sjisconv --report gives it: line counted from 1, column
 * counting bytes of the converted line from 1, and the text of the warning
 * in English ("UTF-8 text at column 3, left as it is"). message is valid
 * only during the call. */
typedef struct velloran_warning {
    uint64_t line;
    size_t column;
    const char *message;
} velloran_warning;

typedef void (*velloran_warning_handler)(void *context, const velloran_warning *warning);

typedef struct velloran_converter velloran_converter;

/* A new converter with the options (null: the defaults), or null in *out
 * and an error. */
velloran_status velloran_converter_new(const velloran_options *options, velloran_converter **out);
void velloran_converter_free(velloran_converter *converter);

/* Warnings go to handler (null: they are only counted). */
void velloran_converter_set_warning_handler(velloran_converter *converter,
                                            velloran_warning_handler handler, void *context);
/* How many warnings were given so far. */
uint64_t velloran_converter_warnings(const velloran_converter *converter);

/* The next bytes of the text, in pieces of any size: a piece may end inside
 * a character, an escape sequence or a CR LF pair. The converted lines wait
 * in the converter until they are taken. */
velloran_status velloran_converter_feed(velloran_converter *converter, const void *data,
                                        size_t size);
/* The end of the text: the last line, one without a line break, is
 * converted. Nothing may be fed after it. Like a feed it fails with
 * VELLORAN_ERROR_LIMIT when its output would pass the limit, and may be
 * called again once the waiting bytes are taken. */
velloran_status velloran_converter_finish(velloran_converter *converter);

/* Nonzero once a 0 byte has ended the text, as it ends a file for
 * sjisconv: what follows it is taken and dropped, and *offset (if not null)
 * gets the 0 byte's offset among the bytes fed. */
int velloran_converter_ended(const velloran_converter *converter, uint64_t *offset);

/* How many converted bytes wait to be taken. */
size_t velloran_converter_pending(const velloran_converter *converter);
/* Copies up to capacity of the waiting bytes to out and returns how many;
 * they wait no more. */
size_t velloran_converter_take(velloran_converter *converter, void *out, size_t capacity);
/* The waiting bytes where they lie, for a caller that writes them on
 * without a copy: returns where they start and puts their count in *size
 * (null and 0 when none wait). Valid until the next call on the converter
 * other than velloran_converter_pending and this one. */
const void *velloran_converter_peek(const velloran_converter *converter, size_t *size);
/* Lets the first count of the waiting bytes go (at most as many as wait),
 * as taking them would; returns how many went. */
size_t velloran_converter_skip(velloran_converter *converter, size_t count);

/* Converted bytes handed on as they are made. */
typedef void (*velloran_output_handler)(void *context, const void *data, size_t size);

/* From now on the converted bytes go to handler, in order, during the feed
 * or finish that makes them, instead of waiting to be taken: no copy is
 * kept. Bytes that wait already (a byte order mark) go to it at once. A
 * feed is then no longer undone: max_pending does not apply, and when
 * memory runs out the converter gives VELLORAN_ERROR_MEMORY from then on.
 * A null handler makes the bytes wait again. */
void velloran_converter_set_output_handler(velloran_converter *converter,
                                           velloran_output_handler handler, void *context);

/* A whole text at once: *out gets a buffer from malloc holding the result
 * (free it with velloran_free), *out_size its size. */
velloran_status velloran_convert(const velloran_options *options, const void *data, size_t size,
                                 void **out, size_t *out_size);
void velloran_free(void *buffer);

#ifdef __cplusplus
}
#endif

#endif /* VELLORAN_VELLORAN_H */
