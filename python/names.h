/* The option words of the module's functions, read as sjisconv reads its
 * --from, --to and --eol (the same names and aliases, case aside). Each
 * returns nonzero and sets *out when word names a value, 0 when not. */
#ifndef VELLORAN_PYTHON_NAMES_H
#define VELLORAN_PYTHON_NAMES_H

#include <velloran/velloran.h>

#ifdef __cplusplus
extern "C" {
#endif

int pyvelloran_source_named(const char *word, velloran_source *out);
int pyvelloran_target_named(const char *word, velloran_target *out);
int pyvelloran_eol_named(const char *word, velloran_eol *out);

#ifdef __cplusplus
}
#endif

#endif
