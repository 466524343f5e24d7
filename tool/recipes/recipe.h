/* recipe.h - what every payment recipe shares: the ten operations as a table of pointers (filled by
 * load_talvern.h from a library loaded at run time, or by talvern_linked() from the library linked in),
 * the statuses a recipe returns, and the error it fills in when an argument is wrong.
 *
 * Conventions of every recipe (recipes/ *.h):
 * - C99, callable from C and C++; no heap, no I/O, no global state of its own. Randomness (the fill of
 *   PIN block formats 1 and 3, ...) comes from the caller as an argument, never from inside a recipe.
 * - The first argument is the table of operations; the last is the error, filled in on RECIPE_BAD_INPUT.
 * - Every argument that a person or a program can get wrong is checked before any operation is called
 *   and before any output byte is written: lengths, digits, formats, ranges. Text arguments are C
 *   strings; binary ones are pointer and length.
 * - Each recipe sets the key it needs first (desinit or des3init): the library has one key state per
 *   process, so two threads running recipes hold one lock of their own around each call.
 * - Outputs have fixed sizes given in each declaration; nothing is written past them, and on an error
 *   nothing is written at all.
 */
#ifndef TALVERN_RECIPE_H
#define TALVERN_RECIPE_H

#include <stddef.h>

#include "talvern.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The ten operations. library: the handle of a library loaded at run time, NULL when linked. */
struct talvern {
    talvern_desinit_fn desinit;
    talvern_des3init_fn des3init;
    talvern_ecbencode_fn ecbencode;
    talvern_cbcencode_fn cbcencode;
    talvern_ecb3encode_fn ecb3encode;
    talvern_cbc3encode_fn cbc3encode;
    talvern_ecbdecode_fn ecbdecode;
    talvern_cbcdecode_fn cbcdecode;
    talvern_ecb3decode_fn ecb3decode;
    talvern_cbc3decode_fn cbc3decode;
    void* library;
};

enum recipe_status {
    RECIPE_OK = 0,
    RECIPE_CHECK_FAILED = 1, /* the computation ran and a check it makes did not hold (a PIN block's fill, a MAC) */
    RECIPE_BAD_INPUT = 2     /* an argument is wrong; nothing was computed or written */
};

/* Filled in on RECIPE_BAD_INPUT (and on RECIPE_CHECK_FAILED, saying what did not hold). argument: the
 * recipe's name for the argument ("key", "pin", "pan", "ksn", "data", ...), which a program maps to its
 * own (an option, a field); reason: what it must be, as a phrase ("must be 4 to 12 decimal digits, not 3"). */
struct recipe_error {
    const char* argument;
    char reason[160];
};

/* Fills in an error and returns RECIPE_BAD_INPUT (or the status given to recipe_fail). printf-style. */
int recipe_bad(struct recipe_error* error, const char* argument, const char* format, ...);
int recipe_fail(struct recipe_error* error, int status, const char* argument, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif /* TALVERN_RECIPE_H */
