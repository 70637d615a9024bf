/* libvelloran from C: the one-shot call, a converter fed in pieces of every
 * size, converters that never meet (interleaved and on two threads), the
 * finish, the warnings, the 0 byte that ends a text and the limit of
 * waiting output. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velloran/velloran.h>

/* Both counters are plain ints with no lock, so CHECK belongs on the main thread. run_job, which
   runs on threads of its own, reports through job.wrong, and test_two_threads turns that into
   checks after the joins. */
static int failures = 0;
static int checks = 0;

/* A failed check is printed and counted, and the test goes on. The do/while wrapper makes the
   macro one statement, so it can be the unbraced body of a for, as in test_two_threads. The
   condition is evaluated once, which lets calls that change a converter stand inside it. */
#define CHECK(condition)                                                       \
    do {                                                                       \
        ++checks;                                                              \
        if (!(condition)) {                                                    \
            ++failures;                                                        \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
        }                                                                      \
    } while (0)

/* Bytes with their size, for texts that hold 0 bytes. */
typedef struct bytes {
    const char *data;
    size_t size;
} bytes;

/* The size comes from the literal's array type, less its closing 0, so 0 bytes inside the text are
   counted: "4A\n" gives 3 and "" gives 0. A char pointer passed here would give the size of the
   pointer instead. */
#define BYTES(literal) ((bytes){literal, sizeof literal - 1})

/* The sizes are compared first, so memcmp runs only when both sides hold want.size bytes. */
static int same(const void *got, size_t got_size, bytes want) {
    return got_size == want.size && memcmp(got, want.data, want.size) == 0;
}

static void show(const char *what, const void *data, size_t size) {
    /* Unsigned, because a plain char may be signed: the byte B4 would then widen to a negative int
       and print as FFFFFFB4 instead of B4. */
    const unsigned char *p = data;
    fprintf(stderr, "  %s:", what);
    for (size_t i = 0; i < size; ++i) fprintf(stderr, " %02X", p[i]);
    fprintf(stderr, "\n");
}

/* The whole text converted by the one-shot call. */
static void *convert(const velloran_options *options, bytes in, size_t *size) {
    /* Starts as null so that the check below shows whether the call set it. The caller owns the
       result and gives it back with velloran_free. */
    void *out = NULL;
    const velloran_status status = velloran_convert(options, in.data, in.size, &out, size);
    CHECK(status == VELLORAN_OK);
    /* The empty text of test_one_shot comes through here too, so a result of 0 bytes must still be
       a pointer that is not null. */
    CHECK(out != NULL);
    return out;
}

/* Appends what waits in the converter to out (of *size bytes, room for
 * capacity), taken in small bites. */
static void take_all(velloran_converter *converter, char *out, size_t *size, size_t capacity) {
    size_t n;
    while (*size < capacity && (n = velloran_converter_take(converter, out + *size, 5)) != 0) *size += n;
    /* The loop also ends when out is full. Bytes still waiting then fail here, rather than showing
       up later as a puzzling difference in the output. */
    CHECK(velloran_converter_pending(converter) == 0);
}

/* Runs a table of inputs and exact outputs. The bytes B4 C1 stand in it twice: with the source
   left to be found they are EUC-JP and become 8A BF, but with Shift_JIS forced they pass
   unchanged. In the JIS case the second line holds a bare "4A" and still becomes 8A BF, and the
   last line "ab", which has no break, gains a CR LF. */
static void test_one_shot(void) {
    struct {
        const char *what;
        velloran_source source;
        velloran_target target;
        velloran_eol eol;
        int bom;
        bytes in, out;
    } cases[] = {
        {"EUC-JP", VELLORAN_SOURCE_AUTO, VELLORAN_TARGET_SHIFT_JIS, VELLORAN_EOL_CRLF, 0,
         BYTES("\xB4\xC1\xBB\xFA\n"), BYTES("\x8A\xBF\x8E\x9A\r\n")},
        {"JIS, its kanji mode carried to the next line", VELLORAN_SOURCE_AUTO,
         VELLORAN_TARGET_SHIFT_JIS, VELLORAN_EOL_CRLF, 0, BYTES("\x1B$B4A\n4A\x1B(B\r\nab"),
         BYTES("\x8A\xBF\r\n\x8A\xBF\r\nab\r\n")},
        {"Shift_JIS passes", VELLORAN_SOURCE_AUTO, VELLORAN_TARGET_SHIFT_JIS, VELLORAN_EOL_LF, 0,
         BYTES("\x8A\xBF\r\n"), BYTES("\x8A\xBF\n")},
        {"UTF-8 output with a byte order mark", VELLORAN_SOURCE_AUTO, VELLORAN_TARGET_UTF_8,
         VELLORAN_EOL_LF, 1, BYTES("\xB4\xC1\xBB\xFA\n"),
         BYTES("\xEF\xBB\xBF\xE6\xBC\xA2\xE5\xAD\x97\n")},
        {"forced Shift_JIS", VELLORAN_SOURCE_SHIFT_JIS, VELLORAN_TARGET_SHIFT_JIS,
         VELLORAN_EOL_CRLF, 0, BYTES("\xB4\xC1\n"), BYTES("\xB4\xC1\r\n")},
        {"UTF-8 into code page 932, its byte order mark dropped", VELLORAN_SOURCE_UTF_8,
         VELLORAN_TARGET_SHIFT_JIS, VELLORAN_EOL_CRLF, 0,
         BYTES("\xEF\xBB\xBF\xE6\xBC\xA2\xF0\x9F\x98\x80\n"), BYTES("\x8A\xBF?\r\n")},
        {"empty text", VELLORAN_SOURCE_AUTO, VELLORAN_TARGET_SHIFT_JIS, VELLORAN_EOL_CRLF, 0,
         BYTES(""), BYTES("")},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        velloran_options options;
        /* Fields that the table does not name, such as report and max_pending, keep the values set
           here, so this must come before the assignments. */
        velloran_options_init(&options);
        options.source = cases[i].source;
        options.target = cases[i].target;
        options.eol = cases[i].eol;
        options.bom = cases[i].bom;
        size_t size = 0;
        void *out = convert(&options, cases[i].in, &size);
        /* Compared outside CHECK so that the message can name the case and show both byte strings. */
        if (!same(out, size, cases[i].out)) {
            ++failures;
            fprintf(stderr, "one-shot, %s:\n", cases[i].what);
            show("got", out, size);
            show("want", cases[i].out.data, cases[i].out.size);
        }
        velloran_free(out);
    }
}

/* A text whose pieces cut characters, escape sequences, shifts and CR LF
 * pairs at every place: fed in pieces of each size, the same output as in
 * one call. */
static void test_pieces_of_every_size(void) {
    /* The literal is broken after \x0E and \x0F because a hex escape takes every hex digit that
       follows: "\x0E12" would be read as one escape. Keep these breaks when editing the text. */
    static const char text[] =
        "\xEF\xBB\xBF\x1B$B4A;z\x1B(B and \x1B(I12\x1B(B\r\n"
        "\xB4\xC1\xBB\xFA\x8E\xB1\r"
        "\n\x8A\xBF\x8E\x9A\r\r\n"
        "\x0E" "12\x0F" "ab\x1B$B4A\n"
        "4A\x1B(B\r\n"
        "\xEF\xBB\xBF\xE6\xBC\xA2\n"
        "\xFD\x85\x40 last line without a break";
    const bytes in = {text, sizeof text - 1};
    /* The text's byte order mark is kept, or dropped where the output
     * begins with its own. */
    const velloran_target targets[] = {VELLORAN_TARGET_SHIFT_JIS, VELLORAN_TARGET_UTF_8,
                                       VELLORAN_TARGET_UTF_8};
    for (size_t t = 0; t < 3; ++t) {
        velloran_options options;
        velloran_options_init(&options);
        options.target = targets[t];
        /* Forms 1 and 2 are both UTF-8 and differ in this option alone. Form 0 must leave it off,
           since a byte order mark with Shift_JIS output is refused as a wrong argument. */
        options.bom = t == 2;
        options.report = 1;
        size_t want_size = 0;
        /* Made once for each form with the same options as the converters below, so a difference
           can come only from how the input is cut or the output taken. */
        void *want = convert(&options, in, &want_size);
        /* Size 1 cuts between all neighbouring bytes; the last size feeds the whole text in one
           call. */
        for (size_t piece = 1; piece <= in.size; ++piece) {
            velloran_converter *converter = NULL;
            CHECK(velloran_converter_new(&options, &converter) == VELLORAN_OK);
            char got[1024];
            size_t got_size = 0;
            for (size_t at = 0; at < in.size; at += piece) {
                /* The last piece may be shorter: 10 bytes in pieces of 4 go as 4, 4 and 2. The
                   loop keeps at below in.size, so the subtraction cannot wrap. */
                const size_t n = in.size - at < piece ? in.size - at : piece;
                CHECK(velloran_converter_feed(converter, in.data + at, n) == VELLORAN_OK);
                take_all(converter, got, &got_size, sizeof got);
            }
            CHECK(velloran_converter_finish(converter) == VELLORAN_OK);
            /* A second round of taking is needed because the text's last line has no break, and
               its output comes with the finish. */
            take_all(converter, got, &got_size, sizeof got);
            if (got_size != want_size || memcmp(got, want, want_size) != 0) {
                ++failures;
                fprintf(stderr, "pieces of %zu bytes, form %zu:\n", piece, t);
                show("got", got, got_size);
                show("want", want, want_size);
            }
            velloran_converter_free(converter);
        }
        velloran_free(want);
    }
}

/* What an output handler gathers. */
typedef struct {
    char data[1024];
    size_t size;
    int overflow;
} gathered;

static void gather(void *context, const void *data, size_t size) {
    gathered *g = context;
    /* A block that does not fit is dropped whole and flagged. The handler returns nothing and so
       cannot stop the converter; the test checks the flag after the finish. */
    if (g->size + size > sizeof g->data) {
        g->overflow = 1;
        return;
    }
    memcpy(g->data + g->size, data, size);
    g->size += size;
}

/* With an output handler the bytes go to it as they are made, the same
 * bytes as taken, in pieces of every size; none wait, a byte order mark
 * that waited goes to it when it is set, and the limit of waiting bytes
 * no longer applies. */
static void test_output_handler(void) {
    static const char text[] =
        "\x1B$B4A;z\x1B(B\r\n\xB4\xC1\xBB\xFA\x8E\xB1\r\n\x8A\xBF\r\rlast";
    const bytes in = {text, sizeof text - 1};
    for (int t = 0; t < 2; ++t) {
        velloran_options options;
        velloran_options_init(&options);
        options.target = t ? VELLORAN_TARGET_UTF_8 : VELLORAN_TARGET_SHIFT_JIS;
        options.bom = t;
        size_t want_size = 0;
        void *want = convert(&options, in, &want_size);
        /* Lowered only after the one-shot call, so the expected text is made without this limit. A
           single line's CR LF is already 2 bytes, so the feeds below would be refused if bytes
           given to the handler counted as waiting. */
        options.max_pending = 1;
        for (size_t piece = 1; piece <= in.size; ++piece) {
            velloran_converter *converter = NULL;
            CHECK(velloran_converter_new(&options, &converter) == VELLORAN_OK);
            /* Fresh for each piece size. The converter keeps its address as the handler's context,
               so it must live until the converter has been fed and finished. */
            gathered got = {{0}, 0, 0};
            velloran_converter_set_output_handler(converter, gather, &got);
            CHECK(velloran_converter_pending(converter) == 0);
            for (size_t at = 0; at < in.size; at += piece) {
                const size_t n = in.size - at < piece ? in.size - at : piece;
                CHECK(velloran_converter_feed(converter, in.data + at, n) == VELLORAN_OK);
                /* Checked after each feed, not just at the end, so bytes held back for a while are
                   noticed too. */
                CHECK(velloran_converter_pending(converter) == 0);
            }
            CHECK(velloran_converter_finish(converter) == VELLORAN_OK);
            CHECK(!got.overflow);
            if (!same(got.data, got.size, (bytes){want, want_size})) {
                ++failures;
                fprintf(stderr, "output handler, pieces of %zu bytes, form %d:\n", piece, t);
                show("got", got.data, got.size);
                show("want", want, want_size);
            }
            velloran_converter_free(converter);
        }
        velloran_free(want);
    }
}

/* Two converters fed in turn: a kanji mode that one leaves on never
 * reaches the other. */
static void test_converters_never_meet(void) {
    velloran_converter *jis = NULL, *plain = NULL;
    CHECK(velloran_converter_new(NULL, &jis) == VELLORAN_OK);
    CHECK(velloran_converter_new(NULL, &plain) == VELLORAN_OK);
    /* The escape switches this converter to kanji and nothing switches it back. Its later "4A"
       must therefore come out as 8A BF, while the same two bytes in the other converter stay "4A". */
    CHECK(velloran_converter_feed(jis, "\x1B$B4A\n", 6) == VELLORAN_OK);
    CHECK(velloran_converter_feed(plain, "4A\n", 3) == VELLORAN_OK);
    CHECK(velloran_converter_feed(jis, "4A\n", 3) == VELLORAN_OK);
    CHECK(velloran_converter_feed(plain, "4A", 2) == VELLORAN_OK);
    CHECK(velloran_converter_finish(jis) == VELLORAN_OK);
    /* Ends the open line "4A" with CR LF. The other converter's last line already had its break,
       so its finish adds nothing. */
    CHECK(velloran_converter_finish(plain) == VELLORAN_OK);
    char out[64];
    size_t size = 0;
    take_all(jis, out, &size, sizeof out);
    CHECK(same(out, size, BYTES("\x8A\xBF\r\n\x8A\xBF\r\n")));
    /* take_all appends at size, so it goes back to 0 before the buffer is used for the second
       converter. */
    size = 0;
    take_all(plain, out, &size, sizeof out);
    CHECK(same(out, size, BYTES("4A\r\n4A\r\n")));
    velloran_converter_free(jis);
    velloran_converter_free(plain);
}

/* Each thread converts its own text in pieces, many times over. */
typedef struct job {
    bytes in;
    size_t piece;
    /* Written by the job's own thread and read by the main thread after the join, so it needs no
       lock. */
    int wrong;
} job;

/* Converts the text once in a single call for the expected bytes, then again and again in pieces
   with a new converter each round. State shared between converters would show up as a wrong result
   while the other thread is at work. */
static void *run_job(void *argument) {
    job *j = argument;
    size_t want_size = 0;
    void *want = NULL;
    if (velloran_convert(NULL, j->in.data, j->in.size, &want, &want_size) != VELLORAN_OK) {
        j->wrong = 1;
        return NULL;
    }
    /* Ample for both jobs, whose outputs are 18 and 16 bytes. */
    char got[256];
    for (int round = 0; round < 2000; ++round) {
        velloran_converter *converter = NULL;
        if (velloran_converter_new(NULL, &converter) != VELLORAN_OK) {
            j->wrong = 1;
            break;
        }
        size_t got_size = 0;
        for (size_t at = 0; at < j->in.size; at += j->piece) {
            const size_t n = j->in.size - at < j->piece ? j->in.size - at : j->piece;
            /* The status is not looked at here: bytes missing after a failed feed make the
               comparison below fail. */
            velloran_converter_feed(converter, j->in.data + at, n);
            got_size += velloran_converter_take(converter, got + got_size, sizeof got - got_size);
        }
        velloran_converter_finish(converter);
        got_size += velloran_converter_take(converter, got + got_size, sizeof got - got_size);
        if (got_size != want_size || memcmp(got, want, want_size) != 0) j->wrong = 1;
        velloran_converter_free(converter);
    }
    velloran_free(want);
    return NULL;
}

static void test_two_threads(void) {
    /* The first text carries its kanji mode over two line ends, and in pieces of 1 byte its
       escapes are cut everywhere. The second has plain "4A" lines, which would turn into kanji if
       that mode leaked across. */
    job jobs[2] = {
        {BYTES("\x1B$B4A;z\n4A\n4A\x1B(B\nab\n"), 1, 0},
        {BYTES("4A\n\xB4\xC1\n4A\n\x8A\xBF\n"), 2, 0},
    };
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, run_job, &jobs[i]) == 0);
    /* The jobs lie on this function's stack, so both threads must end before it returns; the join
       also makes their results visible here. */
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    CHECK(jobs[0].wrong == 0);
    CHECK(jobs[1].wrong == 0);
}

static void test_finish(void) {
    velloran_converter *converter = NULL;
    CHECK(velloran_converter_new(NULL, &converter) == VELLORAN_OK);
    CHECK(velloran_converter_feed(converter, "ab", 2) == VELLORAN_OK);
    /* A line without its break gives no output yet. The finish ends it, and "ab" becomes the 4
       bytes "ab" CR LF. */
    CHECK(velloran_converter_pending(converter) == 0);
    CHECK(velloran_converter_finish(converter) == VELLORAN_OK);
    CHECK(velloran_converter_pending(converter) == 4);
    CHECK(velloran_converter_finish(converter) == VELLORAN_ERROR_FINISHED);
    CHECK(velloran_converter_feed(converter, "c", 1) == VELLORAN_ERROR_FINISHED);
    /* The waiting bytes where they lie, let go in two steps. */
    size_t size = 99;
    const char *waiting = velloran_converter_peek(converter, &size);
    CHECK(size == 4 && waiting != NULL && memcmp(waiting, "ab\r\n", 4) == 0);
    CHECK(velloran_converter_skip(converter, 1) == 1);
    waiting = velloran_converter_peek(converter, &size);
    CHECK(size == 3 && memcmp(waiting, "b\r\n", 3) == 0);
    /* A skip past the end is cut to what waits: 10 asked for, 3 let go. */
    CHECK(velloran_converter_skip(converter, 10) == 3);
    CHECK(velloran_converter_peek(converter, &size) == NULL && size == 0);
    char out[8];
    CHECK(velloran_converter_take(converter, out, sizeof out) == 0);
    velloran_converter_free(converter);
}

/* The warnings as sjisconv --report gives them, line and column. */
typedef struct seen {
    uint64_t line[8];
    size_t column[8];
    char message[8][128];
    int count;
} seen;

static void note(void *context, const velloran_warning *warning) {
    seen *s = context;
    /* Tested before a slot is written, as the arrays hold 8. Further warnings are dropped and
       count stays at 8, so a test that expects more needs larger arrays. */
    if (s->count == 8) return;
    s->line[s->count] = warning->line;
    s->column[s->count] = warning->column;
    /* The text is copied, so the tests can read it after the handler has returned. A message
       longer than 127 bytes is cut and still ends in a 0. */
    snprintf(s->message[s->count], sizeof s->message[0], "%s", warning->message);
    ++s->count;
}

/* A converter that examines every line and notes its warnings in *s. */
static velloran_converter *reporting(size_t max_pending, seen *s) {
    velloran_options options;
    velloran_options_init(&options);
    options.report = 1;
    /* test_warnings passes 0 here and expects its feed to succeed, so 0 does not mean that no byte
       may wait. */
    options.max_pending = max_pending;
    velloran_converter *converter = NULL;
    CHECK(velloran_converter_new(&options, &converter) == VELLORAN_OK);
    /* Cleared before the handler is set, so one seen can serve several converters in turn, as in
       test_limit. It must outlive the converter, which writes to it through the handler. */
    memset(s, 0, sizeof *s);
    velloran_converter_set_warning_handler(converter, note, s);
    return converter;
}

static void test_warnings(void) {
    seen s;
    velloran_converter *converter = reporting(0, &s);
    static const char text[] = "ab\n\x8A\xBF\xFD\nok\r\nx\x1B(Zy\n\0tail";
    CHECK(velloran_converter_feed(converter, text, sizeof text - 1) == VELLORAN_OK);
    CHECK(velloran_converter_finish(converter) == VELLORAN_OK);
    CHECK(s.count == 3);
    /* Lines and columns count from 1, and columns count bytes: the kanji 8A BF takes columns 1 and
       2, so FD stands at 3. */
    CHECK(s.line[0] == 2 && s.column[0] == 3);
    CHECK(strcmp(s.message[0], "byte FD that is no character of code page 932 at column 3") == 0);
    CHECK(s.line[1] == 4 && s.column[1] == 2);
    CHECK(strcmp(s.message[1], "unknown escape sequence (ESC ( Z) at column 2, left as it is") ==
          0);
    CHECK(s.line[2] == 5 && s.column[2] == 1);
    CHECK(strcmp(s.message[2], "0 byte at column 1; the text ends there (offset 17)") == 0);
    CHECK(velloran_converter_warnings(converter) == 3);
    uint64_t offset = 0;
    CHECK(velloran_converter_ended(converter, &offset) == 1);
    CHECK(offset == 17);
    velloran_converter_free(converter);

    /* Without a report a 0 still ends the text, and a converter without a
     * handler counts what it would have said. */
    velloran_converter *quiet = NULL;
    CHECK(velloran_converter_new(NULL, &quiet) == VELLORAN_OK);
    CHECK(velloran_converter_feed(quiet, "a\0b", 3) == VELLORAN_OK);
    /* The offset may be left out by passing null. */
    CHECK(velloran_converter_ended(quiet, NULL) == 1);
    CHECK(velloran_converter_finish(quiet) == VELLORAN_OK);
    /* Just "a" and its CR LF: the "b" behind the 0 byte is gone. */
    CHECK(velloran_converter_pending(quiet) == 3);
    CHECK(velloran_converter_warnings(quiet) == 0);
    velloran_converter_free(quiet);
}

/* A feed whose output would pass max_pending takes nothing: not its bytes,
 * not the kanji mode it sets, not its warnings; once the output is taken
 * the same feed goes through. */
static void test_limit(void) {
    /* Its first line warns, its second leaves the kanji mode on: 10 bytes
     * out. */
    static const char f[] = "x\x1B(Z\n\x1B$B4A\n";
    seen s;
    /* With a limit of 12, the 6 bytes of "abcd" CR LF leave room for 6 more, and the 10 of f would
       make 16. */
    velloran_converter *converter = reporting(12, &s);
    CHECK(velloran_converter_feed(converter, "abcd\n", 5) == VELLORAN_OK);
    CHECK(velloran_converter_pending(converter) == 6);
    CHECK(velloran_converter_feed(converter, f, sizeof f - 1) == VELLORAN_ERROR_LIMIT);
    CHECK(velloran_converter_pending(converter) == 6);
    CHECK(s.count == 0);
    CHECK(velloran_converter_warnings(converter) == 0);
    char out[64];
    size_t size = 0;
    take_all(converter, out, &size, sizeof out);
    /* The kanji mode of the feed undone is off. */
    CHECK(velloran_converter_feed(converter, "4A\n", 3) == VELLORAN_OK);
    /* Refused again, since the 4 bytes of "4A" CR LF are waiting and 4 + 10 is 14. Once they are
       taken, 10 fits within 12. */
    CHECK(velloran_converter_feed(converter, f, sizeof f - 1) == VELLORAN_ERROR_LIMIT);
    take_all(converter, out, &size, sizeof out);
    CHECK(velloran_converter_feed(converter, f, sizeof f - 1) == VELLORAN_OK);
    CHECK(s.count == 1 && s.line[0] == 3);
    CHECK(velloran_converter_finish(converter) == VELLORAN_OK);
    take_all(converter, out, &size, sizeof out);
    CHECK(same(out, size, BYTES("abcd\r\n4A\r\nx\x1B(Z\r\n\x8A\xBF\r\n")));
    velloran_converter_free(converter);

    /* A finish that would pass the limit waits until the output is taken. */
    velloran_converter *last = reporting(4, &s);
    /* Fits the limit of 4, as only "a" CR LF, 3 bytes, comes out now. The finish would add "bc" CR
       LF and make 7. */
    CHECK(velloran_converter_feed(last, "a\nbc", 4) == VELLORAN_OK);
    CHECK(velloran_converter_finish(last) == VELLORAN_ERROR_LIMIT);
    size = 0;
    take_all(last, out, &size, sizeof out);
    /* Exactly 4 bytes now wait, which the limit allows. The refused finish left the converter
       open, so this call succeeds instead of reporting that it is already finished. */
    CHECK(velloran_converter_finish(last) == VELLORAN_OK);
    take_all(last, out, &size, sizeof out);
    CHECK(same(out, size, BYTES("a\r\nbc\r\n")));
    velloran_converter_free(last);
}

static void test_arguments_and_version(void) {
    velloran_options options;
    velloran_options_init(&options);
    /* Any pointer that is not null will do, as it is never followed: the check below then proves
       that a refused call sets it to null. */
    velloran_converter *converter = (velloran_converter *)&options;
    options.bom = 1; /* a byte order mark needs UTF-8 output */
    CHECK(velloran_converter_new(&options, &converter) == VELLORAN_ERROR_ARGUMENT);
    CHECK(converter == NULL);
    velloran_options_init(&options);
    /* A value outside the enum, which must be refused and not taken for some default. */
    options.source = (velloran_source)9;
    CHECK(velloran_converter_new(&options, &converter) == VELLORAN_ERROR_ARGUMENT);
    CHECK(velloran_converter_new(NULL, NULL) == VELLORAN_ERROR_ARGUMENT);
    void *out = NULL;
    size_t size = 0;
    /* Null data with a size of 1 is refused. */
    CHECK(velloran_convert(NULL, NULL, 1, &out, &size) == VELLORAN_ERROR_ARGUMENT);
    CHECK(velloran_convert(NULL, "a", 1, NULL, &size) == VELLORAN_ERROR_ARGUMENT);

    /* Compares the header this test was compiled with to the library it runs against. */
    CHECK(velloran_version() == VELLORAN_VERSION_NUMBER);
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d", VELLORAN_VERSION_MAJOR, VELLORAN_VERSION_MINOR,
             VELLORAN_VERSION_PATCH);
    CHECK(strcmp(velloran_version_string(), version) == 0);
    CHECK(strcmp(velloran_status_text(VELLORAN_ERROR_MEMORY), "memory exhausted") == 0);
    /* A status that the library does not know still gets a text, so callers can print the result
       without a test for null. */
    CHECK(velloran_status_text((velloran_status)99) != NULL);
}

/* The tests share nothing but the two counters, so their order is free. The exit status is 1 after
   any failure. */
int main(void) {
    test_one_shot();
    test_pieces_of_every_size();
    test_output_handler();
    test_converters_never_meet();
    test_two_threads();
    test_finish();
    test_warnings();
    test_limit();
    test_arguments_and_version();
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
