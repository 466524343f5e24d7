// The implementations of the constant-time rounds and how one is chosen. Every processor runs the
// general-register rounds of transform.h; x86 processors with SSSE3 or AVX2 run the S-boxes as byte
// shuffles instead (those with AVX but not AVX2 run the SSSE3 rounds VEX-encoded), and x86-64 processors
// with AVX-512 BITALG as bit shuffles (shuffle.cpp). The choice is made by the set-up calls, which ask
// the processor once (cpuid, and xgetbv for the register state the operating system saves) and record
// the answer in the key state; block operations take the path recorded there. Nothing runs at load:
// before the first set-up call the recorded path is 0, the general-register one.
#pragma once

#include <stdint.h>

#include "core.h"
#include "words.h"

// The shuffle paths need GCC-style vector types and x86 builtins (GCC, Clang, clang-cl); Visual Studio's
// cl and other processors build the general-register rounds alone.
#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86))
#define TALVERN_CT_SHUFFLE 1
#define TALVERN_SSSE3 __attribute__((target("ssse3")))
#define TALVERN_AVX __attribute__((target("avx")))
#define TALVERN_AVX2 __attribute__((target("avx2")))
#if defined(__x86_64__) || defined(_M_X64)
#define TALVERN_CT_AVX512 1
#define TALVERN_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512bitalg")))
#endif
#endif

namespace talvern::ct {

// The paths, as recorded in the key state; 0 is what the state holds at load. kAvx is the SSSE3 path's
// rounds in VEX encoding (128-bit AVX), for processors with AVX but not AVX2.
enum Path : uint32_t { kGeneric = 0, kSsse3 = 1, kAvx2 = 2, kAvx512 = 3, kAvx = 4 };

// Which path set-up records. `known` is the caller's cache of the processor's answer, zero until the first
// call, which runs cpuid; later calls read it. A build for tests may pin one path (TALVERN_CT_PIN).
uint32_t choose_path(uint32_t& known);

// DES and TDEA (NIST SP 800-67, compose.h's order of passes) on a loaded block, one set per shuffle path;
// each runs only where its instructions exist.
#if defined(TALVERN_CT_SHUFFLE)
TALVERN_SSSE3 Words des_encrypt_ssse3(Words in, const KeySchedule& ks);
TALVERN_SSSE3 Words des_decrypt_ssse3(Words in, const KeySchedule& ks);
TALVERN_SSSE3 Words tdea_encrypt_ssse3(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
TALVERN_SSSE3 Words tdea_decrypt_ssse3(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
TALVERN_AVX Words des_encrypt_avx(Words in, const KeySchedule& ks);
TALVERN_AVX Words des_decrypt_avx(Words in, const KeySchedule& ks);
TALVERN_AVX Words tdea_encrypt_avx(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
TALVERN_AVX Words tdea_decrypt_avx(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
TALVERN_AVX2 Words des_encrypt_avx2(Words in, const KeySchedule& ks);
TALVERN_AVX2 Words des_decrypt_avx2(Words in, const KeySchedule& ks);
TALVERN_AVX2 Words tdea_encrypt_avx2(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
TALVERN_AVX2 Words tdea_decrypt_avx2(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
#endif
#if defined(TALVERN_CT_AVX512)
TALVERN_AVX512 Words des_encrypt_avx512(Words in, const KeySchedule& ks);
TALVERN_AVX512 Words des_decrypt_avx512(Words in, const KeySchedule& ks);
TALVERN_AVX512 Words tdea_encrypt_avx512(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
TALVERN_AVX512 Words tdea_decrypt_avx512(Words in, const KeySchedule& k1, const KeySchedule& k2, const KeySchedule& k3);
#endif

}  // namespace talvern::ct
