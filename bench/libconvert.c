/* bench/run's libvelloran row: a file converted through the library as a
 * program that uses it would, read in chunks of 256 KiB (sjisconv's read
 * size), each fed to one converter and its output written to standard
 * output from where it waits. With --read-ahead the chunks are read on a
 * second thread, into two buffers in turn, as sjisconv reads its input
 * where it has a processor to spare: so the two compare the conversion,
 * not who pays for the copy out of the page cache.
 *
 *   bench_libconvert [--read-ahead] [--to=utf-8] FILE
 */
#include <fcntl.h>
#include <pthread.h>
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

/* Writes what waits in the converter, from where it lies. */
static int drain(velloran_converter *converter) {
    size_t n = 0;
    const void *waiting = velloran_converter_peek(converter, &n);
    if (n == 0) return 0;
    if (write_all(waiting, n) != 0) return -1;
    velloran_converter_skip(converter, n);
    return 0;
}

enum { kChunk = 1 << 18 };

/* The reading thread fills the buffers in turn; a chunk is handed over
 * with its size (0 at the end, -1 on an error) and given back once fed. */
struct ReadAhead {
    int fd;
    char *buffer[2];
    ssize_t size[2];
    int full[2];
    pthread_mutex_t lock;
    pthread_cond_t changed;
};

static void *read_ahead(void *arg) {
    struct ReadAhead *r = arg;
    for (int i = 0;; i ^= 1) {
        pthread_mutex_lock(&r->lock);
        while (r->full[i]) pthread_cond_wait(&r->changed, &r->lock);
        pthread_mutex_unlock(&r->lock);
        const ssize_t n = read(r->fd, r->buffer[i], kChunk);
        pthread_mutex_lock(&r->lock);
        r->size[i] = n;
        r->full[i] = 1;
        pthread_cond_broadcast(&r->changed);
        pthread_mutex_unlock(&r->lock);
        if (n <= 0) return NULL;
    }
}

static int convert_read_ahead(int fd, velloran_converter *converter);

int main(int argc, char **argv) {
    velloran_options options;
    velloran_options_init(&options);
    int arg = 1;
    int ahead = 0;
    if (arg < argc && strcmp(argv[arg], "--read-ahead") == 0) {
        ahead = 1;
        ++arg;
    }
    if (arg < argc && strcmp(argv[arg], "--to=utf-8") == 0) {
        options.target = VELLORAN_TARGET_UTF_8;
        ++arg;
    }
    if (arg + 1 != argc) {
        fprintf(stderr, "usage: bench_libconvert [--read-ahead] [--to=utf-8] FILE\n");
        return 2;
    }
    const int fd = open(argv[arg], O_RDONLY);
    if (fd < 0) {
        perror(argv[arg]);
        return 1;
    }
    velloran_converter *converter = NULL;
    if (velloran_converter_new(&options, &converter) != VELLORAN_OK) return 1;
    if (ahead) {
        const int status = convert_read_ahead(fd, converter);
        velloran_converter_free(converter);
        close(fd);
        return status;
    }
    char *in = malloc(kChunk);
    if (in == NULL) return 1;
    ssize_t n;
    while ((n = read(fd, in, kChunk)) > 0) {
        if (velloran_converter_feed(converter, in, (size_t)n) != VELLORAN_OK) return 1;
        if (drain(converter) != 0) return 1;
    }
    if (n < 0 || velloran_converter_finish(converter) != VELLORAN_OK) return 1;
    if (drain(converter) != 0) return 1;
    velloran_converter_free(converter);
    free(in);
    close(fd);
    return 0;
}

static int convert_read_ahead(int fd, velloran_converter *converter) {
    struct ReadAhead r = {.fd = fd};
    r.buffer[0] = malloc(kChunk);
    r.buffer[1] = malloc(kChunk);
    if (r.buffer[0] == NULL || r.buffer[1] == NULL) return 1;
    pthread_mutex_init(&r.lock, NULL);
    pthread_cond_init(&r.changed, NULL);
    pthread_t reader;
    if (pthread_create(&reader, NULL, read_ahead, &r) != 0) return 1;
    /* On an error the program ends at once, the reader with it. */
    for (int i = 0;; i ^= 1) {
        pthread_mutex_lock(&r.lock);
        while (!r.full[i]) pthread_cond_wait(&r.changed, &r.lock);
        const ssize_t n = r.size[i];
        pthread_mutex_unlock(&r.lock);
        if (n < 0) return 1;
        if (n == 0) break;
        if (velloran_converter_feed(converter, r.buffer[i], (size_t)n) != VELLORAN_OK ||
            drain(converter) != 0)
            return 1;
        pthread_mutex_lock(&r.lock);
        r.full[i] = 0;
        pthread_cond_broadcast(&r.changed);
        pthread_mutex_unlock(&r.lock);
    }
    pthread_join(reader, NULL);
    if (velloran_converter_finish(converter) != VELLORAN_OK || drain(converter) != 0) return 1;
    free(r.buffer[0]);
    free(r.buffer[1]);
    return 0;
}
