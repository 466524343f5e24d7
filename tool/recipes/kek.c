/* kek.c - keys under a key-encryption key (ECB per 8-byte part) with their check values. */
#include "kek.h"

#include "cipher.h"
#include "keys.h"
#include "recipe_internal.h"

static int check(const struct talvern* t, size_t kek_length, size_t key_length, const char* key_name,
                 struct recipe_error* error) {
    return recipe_table_check(t, error) || recipe_key_check(kek_length, "kek", error) ||
                   recipe_key_check(key_length, key_name, error)
               ? RECIPE_BAD_INPUT
               : RECIPE_OK;
}

int recipe_kek_wrap(const struct talvern* t, const unsigned char* kek, size_t kek_length, const unsigned char* key,
                    size_t key_length, unsigned char* wrapped, unsigned char kcv[8], struct recipe_error* error) {
    unsigned char check_value[8];
    if (check(t, kek_length, key_length, "key", error) || recipe_kcv(t, key, key_length, check_value, error) ||
        recipe_crypt(t, kek, kek_length, NULL, 1, key, key_length, wrapped, error))
        return RECIPE_BAD_INPUT;
    for (int i = 0; i < 8; ++i) kcv[i] = check_value[i];
    return RECIPE_OK;
}

int recipe_kek_unwrap(const struct talvern* t, const unsigned char* kek, size_t kek_length,
                      const unsigned char* wrapped, size_t wrapped_length, unsigned char* key, unsigned char kcv[8],
                      struct recipe_error* error) {
    unsigned char clear[24];
    if (check(t, kek_length, wrapped_length, "wrapped", error) ||
        recipe_crypt(t, kek, kek_length, NULL, 0, wrapped, wrapped_length, clear, error) ||
        recipe_kcv(t, clear, wrapped_length, kcv, error))
        return RECIPE_BAD_INPUT;
    for (size_t i = 0; i < wrapped_length; ++i) key[i] = clear[i];
    for (size_t i = 0; i < sizeof clear; ++i) clear[i] = 0;
    return RECIPE_OK;
}
