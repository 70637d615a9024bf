/* A program outside the project that converts with libvelloran: the EUC-JP
 * text on its standard input into Shift_JIS on its standard output. */
#include <stdio.h>
#include <stdlib.h>

#include <velloran/velloran.h>

int main(void) {
    if (velloran_version() / 10000 != VELLORAN_VERSION_MAJOR) return 2;
    velloran_converter *converter = NULL;
    if (velloran_converter_new(NULL, &converter) != VELLORAN_OK) return 1;
    char in[4096], out[4096];
    size_t n;
    while ((n = fread(in, 1, sizeof in, stdin)) > 0) {
        if (velloran_converter_feed(converter, in, n) != VELLORAN_OK) return 1;
        while ((n = velloran_converter_take(converter, out, sizeof out)) > 0) fwrite(out, 1, n, stdout);
    }
    if (velloran_converter_finish(converter) != VELLORAN_OK) return 1;
    while ((n = velloran_converter_take(converter, out, sizeof out)) > 0) fwrite(out, 1, n, stdout);
    velloran_converter_free(converter);
    return 0;
}
