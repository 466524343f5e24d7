/* talvern.h - DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67), one 8-byte block per call,
 * in ECB or as one step of CBC (FIPS 81). The library holds one process-wide key state and nothing else.
 * Compiles as C and as C++. */
#ifndef TALVERN_H
#define TALVERN_H

#include <stdint.h>

/* Calling convention, decided here once. Only 32-bit Windows has a choice: __cdecl unless the library
 * was built with TALVERN_STDCALL, in which case callers define it too. Elsewhere it is the C default. */
#if defined(_WIN32) && !defined(_WIN64)
#  if defined(TALVERN_STDCALL)
#    define TALVERN_CALL __stdcall
#  else
#    define TALVERN_CALL __cdecl
#  endif
#else
#  define TALVERN_CALL
#endif

/* Exports: the ELF build hides everything else; on Windows the .def file names the exports. */
#if defined(_WIN32)
#  define TALVERN_API
#elif defined(__GNUC__)
#  define TALVERN_API __attribute__((visibility("default")))
#else
#  define TALVERN_API
#endif

/* Key screening results; they are distinct bits, so des3init reports the OR of its three keys'.
 * Screening compares all 64 bits of a key with the table of weak and semi-weak keys, parity bits
 * included; key expansion ignores the parity bits (the low bit of every byte). So 0000000000000000
 * screens TALVERN_KEY_OK while 0101010101010101 screens TALVERN_KEY_WEAK, although both give the same
 * schedule. */
#define TALVERN_KEY_OK 0       /* the key is no DES weak or semi-weak key */
#define TALVERN_KEY_WEAK 1     /* the key is one of the four DES weak keys */
#define TALVERN_KEY_SEMIWEAK 2 /* the key is one of the twelve DES semi-weak keys */

/* The same values under their first names, KEY_OK, KEY_WEAK and KEY_SEMIWEAK, which existing callers
 * use. New code should use the TALVERN_ names: other headers take the short ones (Linux's
 * <linux/input.h>, which keypad and PIN-pad readers include, defines KEY_OK as 0x160). A short name
 * already defined with another value stops the compile here; one defined after this header (a system
 * header's #define replaces it without a warning) cannot be seen from here, which is another reason to
 * use the TALVERN_ names. Define TALVERN_NO_SHORT_KEY_NAMES before including this header to leave the
 * short names to the other header. They are spelt as they always were (KEY_OK is 0, not TALVERN_KEY_OK),
 * so that a program's own #define KEY_OK 0, before or after this header, stays a valid identical
 * redefinition rather than a "redefined" warning. */
#ifndef TALVERN_NO_SHORT_KEY_NAMES
#  if defined(KEY_OK) && (KEY_OK + 0 != TALVERN_KEY_OK)
#    error "KEY_OK is already defined with another value (<linux/input.h> defines KEY_OK 0x160): compare with TALVERN_KEY_OK, and define TALVERN_NO_SHORT_KEY_NAMES before including talvern.h"
#  endif
#  if defined(KEY_WEAK) && (KEY_WEAK + 0 != TALVERN_KEY_WEAK)
#    error "KEY_WEAK is already defined with another value: compare with TALVERN_KEY_WEAK, and define TALVERN_NO_SHORT_KEY_NAMES before including talvern.h"
#  endif
#  if defined(KEY_SEMIWEAK) && (KEY_SEMIWEAK + 0 != TALVERN_KEY_SEMIWEAK)
#    error "KEY_SEMIWEAK is already defined with another value: compare with TALVERN_KEY_SEMIWEAK, and define TALVERN_NO_SHORT_KEY_NAMES before including talvern.h"
#  endif
#  ifndef KEY_OK
#    define KEY_OK 0
#  endif
#  ifndef KEY_WEAK
#    define KEY_WEAK 1
#  endif
#  ifndef KEY_SEMIWEAK
#    define KEY_SEMIWEAK 2
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Key set-up. Screens and installs every key, weak or not.
 * Must not run at the same time as any other call: all users in a process share the one key state. */

/* Installs key as the single-DES key, which is also TDEA key 1. Returns TALVERN_KEY_OK, TALVERN_KEY_WEAK or
 * TALVERN_KEY_SEMIWEAK. */
TALVERN_API int32_t TALVERN_CALL desinit(const unsigned char key[8]);
/* Installs the three TDEA keys, bytes 0-7, 8-15 and 16-23 (key 1 also serves single DES).
 * Returns the OR of the three screening results: 0 to 3. */
TALVERN_API int32_t TALVERN_CALL des3init(const unsigned char keys[24]);

/* Block operations: one 8-byte block each, always return 0. out may be the same storage as in
 * (and as chain); otherwise no two blocks may overlap. The caller carries the CBC chaining block:
 * the IV first, then the previous cipher block, in both directions. */

/* out = E(in) under the single key. */
TALVERN_API int32_t TALVERN_CALL ecbencode(unsigned char out[8], const unsigned char in[8]);
/* out = E(in XOR chain) under the single key. */
TALVERN_API int32_t TALVERN_CALL cbcencode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]);
/* out = D(in) under the single key. */
TALVERN_API int32_t TALVERN_CALL ecbdecode(unsigned char out[8], const unsigned char in[8]);
/* out = D(in) XOR chain under the single key. */
TALVERN_API int32_t TALVERN_CALL cbcdecode(const unsigned char chain[8], unsigned char out[8],
                                           const unsigned char in[8]);

/* out = E3(D2(E1(in))), TDEA encryption with the three keys. */
TALVERN_API int32_t TALVERN_CALL ecb3encode(unsigned char out[8], const unsigned char in[8]);
/* out = E3(D2(E1(in XOR chain))): the chaining XOR is once around the whole TDEA transform. */
TALVERN_API int32_t TALVERN_CALL cbc3encode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]);
/* out = D1(E2(D3(in))), TDEA decryption. */
TALVERN_API int32_t TALVERN_CALL ecb3decode(unsigned char out[8], const unsigned char in[8]);
/* out = D1(E2(D3(in))) XOR chain. */
TALVERN_API int32_t TALVERN_CALL cbc3decode(const unsigned char chain[8], unsigned char out[8],
                                            const unsigned char in[8]);

/* For programs that load the library at run time: the export ordinals (Windows numbers its exports;
 * GetProcAddress(dll, MAKEINTRESOURCEA(TALVERN_ORDINAL_DESINIT))) and a pointer type for each
 * operation, carrying TALVERN_CALL so that callers of a __stdcall build get the convention right. */
#define TALVERN_ORDINAL_DESINIT 1
#define TALVERN_ORDINAL_DES3INIT 2
#define TALVERN_ORDINAL_ECBENCODE 3
#define TALVERN_ORDINAL_CBCENCODE 4
#define TALVERN_ORDINAL_ECB3ENCODE 5
#define TALVERN_ORDINAL_CBC3ENCODE 6
#define TALVERN_ORDINAL_ECBDECODE 7
#define TALVERN_ORDINAL_CBCDECODE 8
#define TALVERN_ORDINAL_ECB3DECODE 9
#define TALVERN_ORDINAL_CBC3DECODE 10

typedef int32_t(TALVERN_CALL* talvern_desinit_fn)(const unsigned char key[8]);
typedef int32_t(TALVERN_CALL* talvern_des3init_fn)(const unsigned char keys[24]);
typedef int32_t(TALVERN_CALL* talvern_ecbencode_fn)(unsigned char out[8], const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_cbcencode_fn)(const unsigned char chain[8], unsigned char out[8],
                                                    const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_ecb3encode_fn)(unsigned char out[8], const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_cbc3encode_fn)(const unsigned char chain[8], unsigned char out[8],
                                                     const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_ecbdecode_fn)(unsigned char out[8], const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_cbcdecode_fn)(const unsigned char chain[8], unsigned char out[8],
                                                    const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_ecb3decode_fn)(unsigned char out[8], const unsigned char in[8]);
typedef int32_t(TALVERN_CALL* talvern_cbc3decode_fn)(const unsigned char chain[8], unsigned char out[8],
                                                     const unsigned char in[8]);

#ifdef __cplusplus
}
#endif

#endif /* TALVERN_H */
