/* recipe_check.h - what the recipe programs (keys, pin_block, cbc_mac) share: hex in and out, and a
 * check that prints a result beside the value it must equal and where that value comes from. A program
 * may take only the hex helpers (inline: the rest then costs nothing and warns of nothing).
 *
 *   check("KCV", kcv, 3, "08D7B4", "computed, checked against OpenSSL");
 *   ...
 *   return checks_summary();      (0 when every check held; prints "all N checks ok" then)
 */
#ifndef RECIPE_CHECK_H
#define RECIPE_CHECK_H

#include <stdio.h>
#include <string.h>

static int checks_run, checks_failed;

static inline void from_hex(const char* hex, unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned value = 0;
        sscanf(hex + 2 * i, "%2x", &value);
        out[i] = (unsigned char)value;
    }
}

/* n bytes as upper-case hex into text, which has room for 2 * n + 1. */
static inline const char* to_hex(const unsigned char* bytes, size_t n, char* text) {
    for (size_t i = 0; i < n; ++i) sprintf(text + 2 * i, "%02X", bytes[i]);
    text[2 * n] = '\0';
    return text;
}

/* Prints "label  RESULT ok  (source)", or MISMATCH and the expected result, and counts the check. */
static inline void check_text(const char* label, const char* got, const char* expected, const char* source) {
    int ok = strcmp(got, expected) == 0;
    ++checks_run;
    checks_failed += !ok;
    printf("%-25s%s %s  (%s)\n", label, got, ok ? "ok" : "MISMATCH", source);
    if (!ok) printf("%-25s%s\n", "  expected", expected);
}

/* The same for n bytes, shown and expected as upper-case hex. */
static inline void check(const char* label, const unsigned char* got, size_t n, const char* expected, const char* source) {
    char hex[2 * 32 + 1];
    check_text(label, to_hex(got, n, hex), expected, source);
}

static inline int checks_summary(void) {
    if (checks_failed == 0) printf("all %d checks ok\n", checks_run);
    else printf("%d of %d checks FAILED\n", checks_failed, checks_run);
    return checks_failed == 0 ? 0 : 1;
}

#endif /* RECIPE_CHECK_H */
