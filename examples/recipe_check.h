/* recipe_check.h - what the recipe programs (keys, pin_block, cbc_mac, retail_mac, dukpt) share: a check
 * that prints a result beside the value it must equal and where that value comes from, and the summary.
 *
 *   check("KCV", kcv, 3, "08D7B4", "computed, checked against OpenSSL");
 *   ...
 *   return checks_summary();      (0 when every check held; prints "all N checks ok" then)
 */
#ifndef RECIPE_CHECK_H
#define RECIPE_CHECK_H

#include <stdio.h>
#include <string.h>

#include "hex.h"

static int checks_run, checks_failed;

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
    check_text(label, recipe_to_hex(got, n, hex), expected, source);
}

/* A recipe's status where it must be RECIPE_OK, with the reason it gave otherwise. */
static inline int check_status(const char* label, int status, const struct recipe_error* error) {
    if (status != RECIPE_OK) {
        ++checks_run;
        ++checks_failed;
        printf("%-25s%s MISMATCH  (%s %s)\n", label, status == RECIPE_CHECK_FAILED ? "check failed" : "bad input",
               error->argument ? error->argument : "?", error->reason);
    }
    return status == RECIPE_OK;
}

static inline int checks_summary(void) {
    if (checks_failed == 0) printf("all %d checks ok\n", checks_run);
    else printf("%d of %d checks FAILED\n", checks_failed, checks_run);
    return checks_failed == 0 ? 0 : 1;
}

#endif /* RECIPE_CHECK_H */
