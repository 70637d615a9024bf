/* bench/run's libvelloran row: a file converted through the library as a
 * program that uses it would, read in chunks of 256 KiB (sjisconv's read
 * size), each fed to one converter, whose output handler writes the
 * converted bytes to standard output as they are made.
 *
 *   bench_libconvert [--to=utf-8] FILE
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <velloran/velloran.h>

static int write_all(const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

/* The output handler: the bytes to standard output, where they lie; a
 * failed write is remembered. */
static int write_failed = 0;
static void write_out(void *context, const void *data, size_t size) {
    (void)context;
    if (write_all(data, size) != 0) write_failed = 1;
}

int main(int argc, char **argv) {
    velloran_options options;
    velloran_options_init(&options);
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "--to=utf-8") == 0) {
        options.target = VELLORAN_TARGET_UTF_8;
        ++arg;
    }
    if (arg + 1 != argc) {
        fprintf(stderr, "usage: bench_libconvert [--to=utf-8] FILE\n");
        return 2;
    }
    const int fd = open(argv[arg], O_RDONLY);
    if (fd < 0) {
        perror(argv[arg]);
        return 1;
    }
    velloran_converter *converter = NULL;
    if (velloran_converter_new(&options, &converter) != VELLORAN_OK) return 1;
    velloran_converter_set_output_handler(converter, write_out, NULL);
    enum { kChunk = 1 << 18 };
    char *in = malloc(kChunk);
    if (in == NULL) return 1;
    ssize_t n;
    while ((n = read(fd, in, kChunk)) > 0) {
        if (velloran_converter_feed(converter, in, (size_t)n) != VELLORAN_OK || write_failed) return 1;
    }
    if (n < 0 || velloran_converter_finish(converter) != VELLORAN_OK || write_failed) return 1;
    velloran_converter_free(converter);
    free(in);
    close(fd);
    return 0;
}
