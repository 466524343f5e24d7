/* Constant-time check under valgrind memcheck: loads the library given as argv[1], marks every secret
 * it is handed (key bytes, input and chaining blocks) undefined, and runs all ten operations. Memcheck
 * reports any branch, conditional move or memory address that depends on an undefined value, so
 *   valgrind --error-exitcode=1 ct_check libtalvern.so
 * is clean exactly when no secret reaches one. Outputs and the set-up result are marked defined again
 * before they are compared with known answers (FIPS 81, NIST SP 800-67, NIST's TDES CBC example).
 * Without valgrind the marks are no-ops and the program only checks the answers. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <valgrind/memcheck.h>

#include "talvern.h"

static int failures;

static void hex(const char* text, unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned v;
        sscanf(text + 2 * i, "%2x", &v);
        out[i] = (unsigned char)v;
    }
}

static void secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
static void public_(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

static void expect_block(const char* what, const unsigned char out[8], const char* expected) {
    unsigned char e[8];
    hex(expected, e, 8);
    public_(out, 8);
    if (memcmp(out, e, 8) != 0) {
        fprintf(stderr, "ct_check: %s gives a wrong answer\n", what);
        ++failures;
    }
}

static void expect_result(const char* what, int32_t result, int32_t expected) {
    public_(&result, sizeof result);
    if (result != expected) {
        fprintf(stderr, "ct_check: %s returns %d, expected %d\n", what, (int)result, (int)expected);
        ++failures;
    }
}

#define LOOKUP(name)                                                        \
    talvern_##name##_fn name = (talvern_##name##_fn)dlsym(lib, #name);      \
    if (!name) {                                                            \
        fprintf(stderr, "ct_check: %s not exported\n", #name);              \
        return 2;                                                           \
    }

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "ct_check: %s\n", dlerror());
        return 2;
    }
    LOOKUP(desinit)
    LOOKUP(des3init)
    LOOKUP(ecbencode)
    LOOKUP(ecbdecode)
    LOOKUP(ecb3encode)
    LOOKUP(ecb3decode)
    LOOKUP(cbcencode)
    LOOKUP(cbcdecode)
    LOOKUP(cbc3encode)
    LOOKUP(cbc3decode)

    unsigned char key[8], keys[24], in[8], chain[8], out[8];

    /* Screening: ordinary, weak and semi-weak keys all take the same path. */
    static const struct {
        const char* key;
        int32_t result;
    } screened[] = {{"0101010101010101", KEY_WEAK}, {"e01fe01ff10ef10e", KEY_SEMIWEAK}, {"0123456789abcdef", KEY_OK}};
    for (size_t i = 0; i < sizeof screened / sizeof screened[0]; ++i) {
        hex(screened[i].key, key, 8);
        secret(key, 8);
        expect_result("desinit", desinit(key), screened[i].result);
    }
    hex("0123456789abcdef23456789abcdef01fe01fe01fe01fe01", keys, 24);
    secret(keys, 24);
    expect_result("des3init", des3init(keys), KEY_SEMIWEAK);

    /* DES, FIPS 81: key 0123456789abcdef, "Now is t", IV 1234567890abcdef. */
    hex("0123456789abcdef", key, 8);
    secret(key, 8);
    expect_result("desinit", desinit(key), KEY_OK);
    hex("4e6f772069732074", in, 8);
    secret(in, 8);
    ecbencode(out, in);
    expect_block("ecbencode", out, "3fa40e8a984d4815");
    hex("3fa40e8a984d4815", in, 8);
    secret(in, 8);
    ecbdecode(out, in);
    expect_block("ecbdecode", out, "4e6f772069732074");
    hex("4e6f772069732074", in, 8);
    hex("1234567890abcdef", chain, 8);
    secret(in, 8);
    secret(chain, 8);
    cbcencode(chain, out, in);
    expect_block("cbcencode", out, "e5c7cdde872bf27c");
    hex("e5c7cdde872bf27c", in, 8);
    secret(in, 8);
    secret(chain, 8);
    cbcdecode(chain, out, in);
    expect_block("cbcdecode", out, "4e6f772069732074");

    /* TDEA, NIST SP 800-67 keys; ECB "The qufc", CBC from NIST's TDES example. */
    hex("0123456789abcdef23456789abcdef01456789abcdef0123", keys, 24);
    secret(keys, 24);
    expect_result("des3init", des3init(keys), KEY_OK);
    hex("5468652071756663", in, 8);
    secret(in, 8);
    ecb3encode(out, in);
    expect_block("ecb3encode", out, "a826fd8ce53b855f");
    hex("a826fd8ce53b855f", in, 8);
    secret(in, 8);
    ecb3decode(out, in);
    expect_block("ecb3decode", out, "5468652071756663");
    hex("6bc1bee22e409f96", in, 8);
    hex("f69f2445df4f9b17", chain, 8);
    secret(in, 8);
    secret(chain, 8);
    cbc3encode(chain, out, in);
    expect_block("cbc3encode", out, "2079c3d53aa763e1");
    hex("2079c3d53aa763e1", in, 8);
    secret(in, 8);
    secret(chain, 8);
    cbc3decode(chain, out, in);
    expect_block("cbc3decode", out, "6bc1bee22e409f96");

    if (failures) return 2;
    printf("ct_check: all ten operations gave the known answers\n");
    return 0;
}
