/* recipe.c - the error every recipe fills in when an argument is wrong or a check does not hold, and the
 * small checks the recipes share. */
#include "recipe.h"

#include <stdarg.h>
#include <stdio.h>

#include "recipe_internal.h"

/* error may be NULL; the status is returned all the same, so a caller that wants no message passes
   none. */
static int fill(struct recipe_error* error, int status, const char* argument, const char* format, va_list list) {
    if (error) {
        /* Only the pointer is kept, so argument must outlive the error, as a string literal does. */
        error->argument = argument;
        /* A reason longer than 159 characters is cut and still ends in a NUL. */
        vsnprintf(error->reason, sizeof error->reason, format, list);
    }
    return status;
}

int recipe_bad(struct recipe_error* error, const char* argument, const char* format, ...) {
    va_list list;
    va_start(list, format);
    int status = fill(error, RECIPE_BAD_INPUT, argument, format, list);
    va_end(list);
    return status;
}

int recipe_fail(struct recipe_error* error, int status, const char* argument, const char* format, ...) {
    va_list list;
    va_start(list, format);
    status = fill(error, status, argument, format, list);
    va_end(list);
    return status;
}

int recipe_bad_char(struct recipe_error* error, const char* argument, const char* what, char c, size_t position) {
    /* Where char is signed, a byte such as 0xC3 would be negative; the cast keeps it within 0 to
       255 for the range test and for %02X. */
    unsigned char byte = (unsigned char)c;
    if (byte >= 0x20 && byte < 0x7F)
        return recipe_bad(error, argument, "must be %s: '%c' at character %lu is not one", what, c,
                          (unsigned long)position);
    return recipe_bad(error, argument, "must be %s: byte 0x%02X at character %lu is not one", what, byte,
                      (unsigned long)position);
}

void recipe_wipe(void* p, size_t n) {
    volatile unsigned char* bytes = (volatile unsigned char*)p;
    for (size_t i = 0; i < n; ++i) bytes[i] = 0;
}

/* With limit 12, a text of 20 characters gives 13, enough to show it is too long, and nothing past
   text[12] is read. */
size_t recipe_length(const char* text, size_t limit) {
    size_t n = 0;
    while (n <= limit && text[n] != '\0') ++n;
    return n;
}

int recipe_table_check(const struct talvern* t, struct recipe_error* error) {
    /* library is not tested, since it is NULL when the operations are linked in. */
    if (!t || !t->desinit || !t->des3init || !t->ecbencode || !t->cbcencode || !t->ecb3encode || !t->cbc3encode ||
        !t->ecbdecode || !t->cbcdecode || !t->ecb3decode || !t->cbc3decode)
        return recipe_bad(error, "t", "must hold the ten operations");
    return RECIPE_OK;
}
