// The peers: general crypto libraries from Debian's -dev packages, each through its public API, with
// the keys of bench.h set up once. A peer whose package was missing at build time is left out.
#include <cstdio>
#include <memory>

#include "bench.h"

#ifdef BENCH_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif
#ifdef BENCH_NETTLE
#include <nettle/cbc.h>
#include <nettle/des.h>
#endif
#ifdef BENCH_MBEDTLS
#include <mbedtls/des.h>
#endif
#ifdef BENCH_GCRYPT
#include <gcrypt.h>
#endif
#ifdef BENCH_CRYPTOPP
#include <crypto++/des.h>
#include <crypto++/modes.h>
#endif
#ifdef BENCH_BEARSSL
#include <bearssl_block.h>
#endif
#ifdef BENCH_TOMCRYPT
// Nettle's cbc.h renames cbc_encrypt and cbc_decrypt by macro; LibTomCrypt has functions of those names.
#pragma push_macro("cbc_encrypt")
#pragma push_macro("cbc_decrypt")
#undef cbc_encrypt
#undef cbc_decrypt
#include <tomcrypt.h>
#pragma pop_macro("cbc_decrypt")
#pragma pop_macro("cbc_encrypt")
#endif
#ifdef BENCH_BOTAN
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#endif

namespace bench {
namespace {

using u8 = std::uint8_t;

// Called from the branches of register_peers for a library that was not built in. The run goes on
// without it, and a later --count with its name finds no entry and ends with status 1.
void left_out(const char* library) { std::fprintf(stderr, "left out: %s (its -dev package was not found at build time)\n", library); }

#ifdef BENCH_OPENSSL
// In C++ OpenSSL declares const_DES_cblock without const.
const_DES_cblock* cblock(const u8* p) { return reinterpret_cast<const_DES_cblock*>(const_cast<u8*>(p)); }

// The schedules live in a static because the runners registered here are called long after this
// function has returned. The lambdas name s directly; [=] copies only the two cast helpers, cb and
// b.
void register_openssl_legacy(Registry& r) {
    struct Keys {
        DES_key_schedule k, k1, k2, k3;
    };
    static Keys s;
    // The unchecked call expands the key without testing parity or weakness, so screening is left
    // to the separate DES_is_weak_key calls in the set-up entries below.
    DES_set_key_unchecked(cblock(kKey), &s.k);
    // kKeys3 holds three 8-byte keys end to end, at offsets 0, 8 and 16. The first equals kKey, so
    // k1 and k hold the same schedule.
    DES_set_key_unchecked(cblock(kKeys3), &s.k1);
    DES_set_key_unchecked(cblock(kKeys3 + 8), &s.k2);
    DES_set_key_unchecked(cblock(kKeys3 + 16), &s.k3);
    auto cb = cblock;
    auto b = [](u8* p) { return reinterpret_cast<DES_cblock*>(p); };
    const std::string lib = "openssl-legacy";
    r.block(Op::ecbencode, lib, [=](u8* o, const u8* i) { DES_ecb_encrypt(cb(i), b(o), &s.k, DES_ENCRYPT); });
    r.block(Op::ecbdecode, lib, [=](u8* o, const u8* i) { DES_ecb_encrypt(cb(i), b(o), &s.k, DES_DECRYPT); });
    r.block(Op::cbcencode, lib, [=](u8* o, const u8* i) {
        // DES_ncbc_encrypt writes the last ciphertext block back into the chaining block it is
        // given. A fresh local copy makes each call start from kChain, as the published answer
        // requires, and keeps the constant itself out of the call.
        DES_cblock iv;
        std::memcpy(iv, kChain, 8);
        DES_ncbc_encrypt(i, o, 8, &s.k, &iv, DES_ENCRYPT);
    });
    r.block(Op::cbcdecode, lib, [=](u8* o, const u8* i) {
        DES_cblock iv;
        std::memcpy(iv, kChain, 8);
        DES_ncbc_encrypt(i, o, 8, &s.k, &iv, DES_DECRYPT);
    });
    // The schedules are passed in key order for both directions; the last argument alone turns
    // encryption into decryption, which runs the three keys in reverse.
    r.block(Op::ecb3encode, lib, [=](u8* o, const u8* i) { DES_ecb3_encrypt(cb(i), b(o), &s.k1, &s.k2, &s.k3, DES_ENCRYPT); });
    r.block(Op::ecb3decode, lib, [=](u8* o, const u8* i) { DES_ecb3_encrypt(cb(i), b(o), &s.k1, &s.k2, &s.k3, DES_DECRYPT); });
    // The same rule as for single DES: the chaining block is updated by the call, so it is copied
    // from kChain3 each time. The copy is part of the timed work.
    r.block(Op::cbc3encode, lib, [=](u8* o, const u8* i) {
        DES_cblock iv;
        std::memcpy(iv, kChain3, 8);
        DES_ede3_cbc_encrypt(i, o, 8, &s.k1, &s.k2, &s.k3, &iv, DES_ENCRYPT);
    });
    r.block(Op::cbc3decode, lib, [=](u8* o, const u8* i) {
        DES_cblock iv;
        std::memcpy(iv, kChain3, 8);
        DES_ede3_cbc_encrypt(i, o, 8, &s.k1, &s.k2, &s.k3, &iv, DES_DECRYPT);
    });
    // Screening + unchecked set-up, the legacy equivalent of desinit/des3init.
    r.setup(Op::desinit, lib, [] {
        // A schedule apart from s.k, so that timing the set-up never rewrites a schedule that the
        // block runners read.
        static DES_key_schedule k;
        // Storing the result in a volatile makes it count as used, so the compiler has to keep the
        // store although nothing reads the value.
        volatile int weak = DES_is_weak_key(cblock(kKey));
        (void)weak;
        DES_set_key_unchecked(cblock(kKey), &k);
    });
    r.setup(Op::des3init, lib, [] {
        static DES_key_schedule k[3];
        int weak = 0;
        // The results are ORed together with no early exit, so all three keys are screened on each
        // call whatever the first ones give. For j = 2 the key starts at byte 16.
        for (int j = 0; j < 3; ++j) weak |= DES_is_weak_key(cblock(kKeys3 + 8 * j));
        for (int j = 0; j < 3; ++j) DES_set_key_unchecked(cblock(kKeys3 + 8 * j), &k[j]);
        volatile int keep = weak;
        (void)keep;
    });
}

// Registers the eight block operations only; key set-up for OpenSSL is timed under openssl-legacy.
// Each operation gets a context of its own, which stays allocated until the process ends because
// its runner holds the raw pointer.
void register_openssl_evp(Registry& r) {
    // Single DES lives in OpenSSL 3's legacy provider.
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider has been loaded explicitly, OpenSSL no longer loads the default one by
    // itself. Without this line the triple-DES ciphers, which live there, could not be used.
    OSSL_PROVIDER_load(nullptr, "default");
    const std::string lib = "openssl-evp";
    // Returns a context with cipher, key and direction set, or null when there is no cipher or
    // OpenSSL refuses to initialise it. The chaining block stays null here, even for CBC, because
    // the runner supplies it on each call.
    auto make = [](const EVP_CIPHER* cipher, const u8* key, int enc) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (!cipher || EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, enc) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            // The cast gives both return statements the same type; a bare nullptr would make the
            // lambda's return type impossible to deduce.
            return static_cast<EVP_CIPHER_CTX*>(nullptr);
        }
        // With padding on, a decrypting EVP_CipherUpdate holds back the final block until more
        // input or the final call arrives, so an 8-byte call would not deliver its own plaintext.
        // With it off, 8 bytes in give 8 bytes out.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        return ctx;
    };
    // One row for each operation. A null chain marks ECB and tells the runner to skip the reset of
    // the chaining block; enc is 1 to encrypt and 0 to decrypt.
    struct Case {
        Op op;
        const EVP_CIPHER* cipher;
        const u8* key;
        const u8* chain;
        int enc;
    } cases[] = {{Op::ecbencode, EVP_des_ecb(), kKey, nullptr, 1},         {Op::ecbdecode, EVP_des_ecb(), kKey, nullptr, 0},
                 {Op::cbcencode, EVP_des_cbc(), kKey, kChain, 1},          {Op::cbcdecode, EVP_des_cbc(), kKey, kChain, 0},
                 {Op::ecb3encode, EVP_des_ede3_ecb(), kKeys3, nullptr, 1}, {Op::ecb3decode, EVP_des_ede3_ecb(), kKeys3, nullptr, 0},
                 {Op::cbc3encode, EVP_des_ede3_cbc(), kKeys3, kChain3, 1}, {Op::cbc3decode, EVP_des_ede3_cbc(), kKeys3, kChain3, 0}};
    for (const Case& c : cases) {
        EVP_CIPHER_CTX* ctx = make(c.cipher, c.key, c.enc);
        // A cipher that cannot be set up costs only its own operation; the loop goes on to the
        // next row.
        if (!ctx) {
            std::fprintf(stderr, "left out: openssl-evp %s (cipher not available)\n", name(c.op));
            continue;
        }
        // Copied out so that the lambda captures the pointer by value. A reference to c would
        // dangle, since cases is a local array.
        const u8* chain = c.chain;
        r.block(c.op, lib, [ctx, chain](u8* o, const u8* i) {
            int len = 0;
            // Null cipher and key with direction -1 leave all three as they were and replace the
            // chaining block only. Without this a CBC call would go on from the block before
            // instead of starting from the chain.
            if (chain) EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, chain, -1);
            EVP_CipherUpdate(ctx, o, &len, i, 8);
        });
    }
}
#endif

#ifdef BENCH_NETTLE
// A Nettle context holds one schedule that serves both directions, so one for DES and one for TDEA
// are enough. They are static, which lets the lambdas use them without a capture.
void register_nettle(Registry& r) {
    static des_ctx k;
    static des3_ctx k3;
    des_set_key(&k, kKey);
    des3_set_key(&k3, kKeys3);
    const std::string lib = "nettle";
    r.block(Op::ecbencode, lib, [](u8* o, const u8* i) { des_encrypt(&k, 8, o, i); });
    r.block(Op::ecbdecode, lib, [](u8* o, const u8* i) { des_decrypt(&k, 8, o, i); });
    r.block(Op::cbcencode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain, 8);
        // The CBC function takes any block cipher as a callback with an untyped context, hence the
        // cast. It also leaves the last ciphertext block in iv, which is why iv is a local copy.
        // Nettle puts the output before the input.
        cbc_encrypt(&k, reinterpret_cast<nettle_cipher_func*>(des_encrypt), 8, iv, 8, o, i);
    });
    r.block(Op::cbcdecode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain, 8);
        // CBC decryption needs the block cipher's own decryption as its callback; passing
        // des_encrypt here would compile just as well because of the cast.
        cbc_decrypt(&k, reinterpret_cast<nettle_cipher_func*>(des_decrypt), 8, iv, 8, o, i);
    });
    r.block(Op::ecb3encode, lib, [](u8* o, const u8* i) { des3_encrypt(&k3, 8, o, i); });
    r.block(Op::ecb3decode, lib, [](u8* o, const u8* i) { des3_decrypt(&k3, 8, o, i); });
    r.block(Op::cbc3encode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain3, 8);
        cbc_encrypt(&k3, reinterpret_cast<nettle_cipher_func*>(des3_encrypt), 8, iv, 8, o, i);
    });
    r.block(Op::cbc3decode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain3, 8);
        cbc_decrypt(&k3, reinterpret_cast<nettle_cipher_func*>(des3_decrypt), 8, iv, 8, o, i);
    });
    // Nettle's set-up screens: it returns 0 for a weak key.
    r.setup(Op::desinit, lib, [] { static des_ctx c; volatile int ok = des_set_key(&c, kKey); (void)ok; });
    // The context c is separate from k3, so the timed set-up leaves the block runners' schedule
    // alone. The volatile keeps the screening result in use.
    r.setup(Op::des3init, lib, [] { static des3_ctx c; volatile int ok = des3_set_key(&c, kKeys3); (void)ok; });
}
#endif

#ifdef BENCH_MBEDTLS
void register_mbedtls(Registry& r) {
    // mbed TLS keeps separate schedules for the two directions.
    static mbedtls_des_context enc, dec;
    static mbedtls_des3_context enc3, dec3;
    // The direction is settled here, by which set-up call fills the context. The ECB runners below
    // call one and the same function and differ only in the context they pass.
    mbedtls_des_setkey_enc(&enc, kKey);
    mbedtls_des_setkey_dec(&dec, kKey);
    mbedtls_des3_set3key_enc(&enc3, kKeys3);
    mbedtls_des3_set3key_dec(&dec3, kKeys3);
    const std::string lib = "mbedtls";
    r.block(Op::ecbencode, lib, [](u8* o, const u8* i) { mbedtls_des_crypt_ecb(&enc, i, o); });
    r.block(Op::ecbdecode, lib, [](u8* o, const u8* i) { mbedtls_des_crypt_ecb(&dec, i, o); });
    r.block(Op::cbcencode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain, 8);
        // The mode argument selects only how the chaining block is applied, before the cipher or
        // after it. The cipher's direction comes from the schedule, so MBEDTLS_DES_ENCRYPT must go
        // with enc and MBEDTLS_DES_DECRYPT with dec. The call updates iv.
        mbedtls_des_crypt_cbc(&enc, MBEDTLS_DES_ENCRYPT, 8, iv, i, o);
    });
    r.block(Op::cbcdecode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain, 8);
        mbedtls_des_crypt_cbc(&dec, MBEDTLS_DES_DECRYPT, 8, iv, i, o);
    });
    r.block(Op::ecb3encode, lib, [](u8* o, const u8* i) { mbedtls_des3_crypt_ecb(&enc3, i, o); });
    r.block(Op::ecb3decode, lib, [](u8* o, const u8* i) { mbedtls_des3_crypt_ecb(&dec3, i, o); });
    r.block(Op::cbc3encode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain3, 8);
        // TDEA follows the same pairing: enc3 with the encrypt mode here, dec3 with the decrypt
        // mode below.
        mbedtls_des3_crypt_cbc(&enc3, MBEDTLS_DES_ENCRYPT, 8, iv, i, o);
    });
    r.block(Op::cbc3decode, lib, [](u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, kChain3, 8);
        mbedtls_des3_crypt_cbc(&dec3, MBEDTLS_DES_DECRYPT, 8, iv, i, o);
    });
    // Screening plus the encryption schedule only: generous to mbed TLS, which needs a second for decryption.
    r.setup(Op::desinit, lib, [] {
        // A context used by this entry alone, so repeated set-up does not touch enc.
        static mbedtls_des_context c;
        volatile int weak = mbedtls_des_key_check_weak(kKey);
        (void)weak;
        mbedtls_des_setkey_enc(&c, kKey);
    });
    r.setup(Op::des3init, lib, [] {
        static mbedtls_des3_context c;
        int weak = 0;
        // The compound OR evaluates the call on every pass, so three keys are screened even if an
        // earlier one is weak.
        for (int j = 0; j < 3; ++j) weak |= mbedtls_des_key_check_weak(kKeys3 + 8 * j);
        volatile int keep = weak;
        (void)keep;
        mbedtls_des3_set3key_enc(&c, kKeys3);
    });
}
#endif

#ifdef BENCH_GCRYPT
void register_gcrypt(Registry& r) {
    // This call initialises libgcrypt and has to come before its other functions; a null argument
    // asks for no minimum version.
    gcry_check_version(nullptr);
    // Tells the library that the program has finished its initialisation. It belongs after the
    // version call and before the first cipher handle is opened.
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    // Opens a handle whose algorithm, mode and key are then fixed. ECB and CBC therefore need
    // separate handles, while one handle serves both directions, since the encrypt or decrypt call
    // chooses.
    auto open = [](int algo, int mode, const u8* key, std::size_t len) {
        gcry_cipher_hd_t h;
        gcry_cipher_open(&h, algo, mode, 0);
        gcry_cipher_setkey(h, key, len);
        return h;
    };
    static gcry_cipher_hd_t ecb = open(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, kKey, 8);
    static gcry_cipher_hd_t cbc = open(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, kKey, 8);
    static gcry_cipher_hd_t ecb3 = open(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_ECB, kKeys3, 24);
    static gcry_cipher_hd_t cbc3 = open(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, kKeys3, 24);
    const std::string lib = "libgcrypt";
    // The arguments are output with its size, then input with its size; both are one block of 8
    // bytes.
    r.block(Op::ecbencode, lib, [](u8* o, const u8* i) { gcry_cipher_encrypt(ecb, o, 8, i, 8); });
    r.block(Op::ecbdecode, lib, [](u8* o, const u8* i) { gcry_cipher_decrypt(ecb, o, 8, i, 8); });
    r.block(Op::cbcencode, lib, [](u8* o, const u8* i) {
        // The handle carries its chaining block from one call to the next, so it is put back to
        // kChain before each block. The reset is counted in the CBC time.
        gcry_cipher_setiv(cbc, kChain, 8);
        gcry_cipher_encrypt(cbc, o, 8, i, 8);
    });
    r.block(Op::cbcdecode, lib, [](u8* o, const u8* i) {
        gcry_cipher_setiv(cbc, kChain, 8);
        gcry_cipher_decrypt(cbc, o, 8, i, 8);
    });
    r.block(Op::ecb3encode, lib, [](u8* o, const u8* i) { gcry_cipher_encrypt(ecb3, o, 8, i, 8); });
    r.block(Op::ecb3decode, lib, [](u8* o, const u8* i) { gcry_cipher_decrypt(ecb3, o, 8, i, 8); });
    r.block(Op::cbc3encode, lib, [](u8* o, const u8* i) {
        gcry_cipher_setiv(cbc3, kChain3, 8);
        gcry_cipher_encrypt(cbc3, o, 8, i, 8);
    });
    r.block(Op::cbc3decode, lib, [](u8* o, const u8* i) {
        gcry_cipher_setiv(cbc3, kChain3, 8);
        gcry_cipher_decrypt(cbc3, o, 8, i, 8);
    });
    // gcry_cipher_setkey screens: it reports GPG_ERR_WEAK_KEY.
    r.setup(Op::desinit, lib, [] { volatile auto e = gcry_cipher_setkey(ecb, kKey, 8); (void)e; });
    // This rekeys ecb3, the handle the TDEA ECB runners use, rather than a separate one. The key
    // is the same, so those runners give the same results whether they run before or after it.
    r.setup(Op::des3init, lib, [] { volatile auto e = gcry_cipher_setkey(ecb3, kKeys3, 24); (void)e; });
}
#endif

#ifdef BENCH_CRYPTOPP
void register_cryptopp(Registry& r) {
    using namespace CryptoPP;
    // Crypto++ has a type for each direction, each holding the schedule for that direction, so
    // every operation below has an object of its own.
    static DES::Encryption enc(kKey, 8);
    static DES::Decryption dec(kKey, 8);
    static DES_EDE3::Encryption enc3(kKeys3, 24);
    static DES_EDE3::Decryption dec3(kKeys3, 24);
    static CBC_Mode<DES>::Encryption cbc_enc(kKey, 8, kChain);
    static CBC_Mode<DES>::Decryption cbc_dec(kKey, 8, kChain);
    static CBC_Mode<DES_EDE3>::Encryption cbc3_enc(kKeys3, 24, kChain3);
    static CBC_Mode<DES_EDE3>::Decryption cbc3_dec(kKeys3, 24, kChain3);
    const std::string lib = "cryptopp";
    // ProcessBlock takes the input first, whereas ProcessData in the CBC runners takes the output
    // first.
    r.block(Op::ecbencode, lib, [](u8* o, const u8* i) { enc.ProcessBlock(i, o); });
    r.block(Op::ecbdecode, lib, [](u8* o, const u8* i) { dec.ProcessBlock(i, o); });
    // Resynchronize puts the chaining block back to kChain without setting the key again;
    // otherwise the object would chain on from the previous call.
    r.block(Op::cbcencode, lib, [](u8* o, const u8* i) { cbc_enc.Resynchronize(kChain); cbc_enc.ProcessData(o, i, 8); });
    r.block(Op::cbcdecode, lib, [](u8* o, const u8* i) { cbc_dec.Resynchronize(kChain); cbc_dec.ProcessData(o, i, 8); });
    r.block(Op::ecb3encode, lib, [](u8* o, const u8* i) { enc3.ProcessBlock(i, o); });
    r.block(Op::ecb3decode, lib, [](u8* o, const u8* i) { dec3.ProcessBlock(i, o); });
    r.block(Op::cbc3encode, lib, [](u8* o, const u8* i) { cbc3_enc.Resynchronize(kChain3); cbc3_enc.ProcessData(o, i, 8); });
    r.block(Op::cbc3decode, lib, [](u8* o, const u8* i) { cbc3_dec.Resynchronize(kChain3); cbc3_dec.ProcessData(o, i, 8); });
    // No weak-key screening in Crypto++: the set-up alone.
    r.setup(Op::desinit, lib, [] { static DES::Encryption c; c.SetKey(kKey, 8); });
    r.setup(Op::des3init, lib, [] { static DES_EDE3::Encryption c; c.SetKey(kKeys3, 24); });
}
#endif

#ifdef BENCH_BOTAN
void register_botan(Registry& r) {
    // Never destroyed: Botan's allocator may be gone before static destructors run.
    static auto* des = Botan::BlockCipher::create_or_throw("DES").release();
    static auto* tdes = Botan::BlockCipher::create_or_throw("TripleDES").release();
    des->set_key(kKey, 8);
    tdes->set_key(kKeys3, 24);
    // Creates a CBC object and keys it once; the chaining block is given later, for each message,
    // by step. The object is released from its smart pointer and so is never destroyed, like the
    // two ciphers above.
    auto mode = [](const char* algorithm, Botan::Cipher_Dir dir, const u8* key, std::size_t len) {
        auto* m = Botan::Cipher_Mode::create_or_throw(algorithm, dir).release();
        m->set_key(key, len);
        return m;
    };
    static auto cbc_enc = mode("DES/CBC/NoPadding", Botan::ENCRYPTION, kKey, 8);
    static auto cbc_dec = mode("DES/CBC/NoPadding", Botan::DECRYPTION, kKey, 8);
    static auto cbc3_enc = mode("TripleDES/CBC/NoPadding", Botan::ENCRYPTION, kKeys3, 24);
    static auto cbc3_dec = mode("TripleDES/CBC/NoPadding", Botan::DECRYPTION, kKeys3, 24);
    // One CBC call on one block. Botan's mode works in place, so the input is first copied into
    // the output buffer. That memcpy requires o and i not to overlap, which holds for the two
    // separate arrays that the check and the runners pass.
    auto step = [](Botan::Cipher_Mode& m, const u8* chain, u8* o, const u8* i) {
        std::memcpy(o, i, 8);
        // Each block is started as a new message with its own chaining block, so nothing is
        // carried over from the previous call.
        m.start(chain, 8);
        m.process(o, 8);
    };
    const std::string lib = "botan";
    r.block(Op::ecbencode, lib, [](u8* o, const u8* i) { des->encrypt(i, o); });
    r.block(Op::ecbdecode, lib, [](u8* o, const u8* i) { des->decrypt(i, o); });
    // [=] copies the step helper into the runner, which outlives this function; cbc_enc is static
    // and needs no capture.
    r.block(Op::cbcencode, lib, [=](u8* o, const u8* i) { step(*cbc_enc, kChain, o, i); });
    r.block(Op::cbcdecode, lib, [=](u8* o, const u8* i) { step(*cbc_dec, kChain, o, i); });
    r.block(Op::ecb3encode, lib, [](u8* o, const u8* i) { tdes->encrypt(i, o); });
    r.block(Op::ecb3decode, lib, [](u8* o, const u8* i) { tdes->decrypt(i, o); });
    r.block(Op::cbc3encode, lib, [=](u8* o, const u8* i) { step(*cbc3_enc, kChain3, o, i); });
    r.block(Op::cbc3decode, lib, [=](u8* o, const u8* i) { step(*cbc3_dec, kChain3, o, i); });
    // No weak-key screening in Botan: the set-up alone.
    r.setup(Op::desinit, lib, [] { des->set_key(kKey, 8); });
    // Sets the key again on the very object that the ECB runners use. As the key does not change,
    // their results do not either.
    r.setup(Op::des3init, lib, [] { tdes->set_key(kKeys3, 24); });
}
#endif

#ifdef BENCH_TOMCRYPT
#pragma push_macro("cbc_encrypt")
#pragma push_macro("cbc_decrypt")
#undef cbc_encrypt
#undef cbc_decrypt
// LibTomCrypt: ECB through des_/des3_ecb_encrypt with a prepared schedule, CBC through its mode layer
// (cbc_setiv rewinds the chaining block, as every other contestant starts each call from kChain).
void register_tomcrypt(Registry& r) {
    static symmetric_key k, k3;
    static symmetric_CBC cbc, cbc3;
    // register_cipher returns the cipher's index in the library's table, or -1 on failure.
    // cbc_start below identifies the cipher by that index, so registration has to come first.
    const int des = register_cipher(&des_desc), des3 = register_cipher(&des3_desc);
    // The tests run left to right and stop at the first failure, so a negative index never reaches
    // cbc_start. The 0 passed to the set-up calls asks for the default number of rounds. Nothing
    // has been registered yet, so a failure leaves out the whole library.
    if (des < 0 || des3 < 0 || des_setup(kKey, 8, 0, &k) != CRYPT_OK || des3_setup(kKeys3, 24, 0, &k3) != CRYPT_OK ||
        cbc_start(des, kChain, kKey, 8, 0, &cbc) != CRYPT_OK || cbc_start(des3, kChain3, kKeys3, 24, 0, &cbc3) != CRYPT_OK) {
        std::fprintf(stderr, "left out: libtomcrypt (set-up failed)\n");
        return;
    }
    const std::string lib = "libtomcrypt";
    // One prepared key serves both directions. LibTomCrypt takes the input first, then the output.
    r.block(Op::ecbencode, lib, [](u8* o, const u8* i) { des_ecb_encrypt(i, o, &k); });
    r.block(Op::ecbdecode, lib, [](u8* o, const u8* i) { des_ecb_decrypt(i, o, &k); });
    // With Nettle's macros undefined around this block, cbc_encrypt here is LibTomCrypt's own
    // function; with them in force the call would be renamed to Nettle's.
    r.block(Op::cbcencode, lib, [](u8* o, const u8* i) { cbc_setiv(kChain, 8, &cbc); cbc_encrypt(i, o, 8, &cbc); });
    r.block(Op::cbcdecode, lib, [](u8* o, const u8* i) { cbc_setiv(kChain, 8, &cbc); cbc_decrypt(i, o, 8, &cbc); });
    r.block(Op::ecb3encode, lib, [](u8* o, const u8* i) { des3_ecb_encrypt(i, o, &k3); });
    r.block(Op::ecb3decode, lib, [](u8* o, const u8* i) { des3_ecb_decrypt(i, o, &k3); });
    r.block(Op::cbc3encode, lib, [](u8* o, const u8* i) { cbc_setiv(kChain3, 8, &cbc3); cbc_encrypt(i, o, 8, &cbc3); });
    r.block(Op::cbc3decode, lib, [](u8* o, const u8* i) { cbc_setiv(kChain3, 8, &cbc3); cbc_decrypt(i, o, 8, &cbc3); });
    // Its set-up alone, as LibTomCrypt's des_setup and des3_setup are called.
    r.setup(Op::desinit, lib, [] { static symmetric_key c; volatile int e = des_setup(kKey, 8, 0, &c); (void)e; });
    // The key goes into a separate c, so k3 keeps the schedule that the block runners read.
    r.setup(Op::des3init, lib, [] { static symmetric_key c; volatile int e = des3_setup(kKeys3, 24, 0, &c); (void)e; });
}
#pragma pop_macro("cbc_decrypt")
#pragma pop_macro("cbc_encrypt")
#endif

#ifdef BENCH_BEARSSL
// BearSSL's DES has a CBC interface only: ECB is one CBC step with a zero chaining block. It comes as a
// constant-time implementation ("bearssl-ct") and a table-driven one ("bearssl-tab"); a 24-byte key is
// three-key TDEA. No weak-key screening: set-up is the encryption key schedule alone.
template <class Enc, class Dec>
struct BearDes {
    // The four entry points of one implementation. The order matters, because register_peers fills
    // them by position: both set-ups, then both runs. Enc and Dec are distinct types, so an
    // encryption function in a decryption slot does not compile.
    void (*enc_init)(Enc*, const void*, std::size_t);
    void (*dec_init)(Dec*, const void*, std::size_t);
    // The arguments are keys, chaining block, data and length. Neither pointer after the keys is
    // const: the data is transformed in place and the chaining block is updated.
    void (*enc_run)(const Enc*, void*, void*, std::size_t);
    void (*dec_run)(const Dec*, void*, void*, std::size_t);
};

// The key types are deduced from f, so one body serves both implementations.
template <class Enc, class Dec>
void register_bearssl(Registry& r, const std::string& lib, BearDes<Enc, Dec> f) {
    struct Keys {
        Enc enc, enc3;
        Dec dec, dec3;
    };
    static Keys s;  // one per instantiation, so per implementation
    // The length picks the cipher: 8 bytes give single DES and 24 give three-key TDEA, with the
    // same functions and key types.
    f.enc_init(&s.enc, kKey, 8);
    f.dec_init(&s.dec, kKey, 8);
    f.enc_init(&s.enc3, kKeys3, 24);
    f.dec_init(&s.dec3, kKeys3, 24);
    // CBC XORs the chaining block into the data, so with zeros the XOR changes nothing and the
    // bare cipher result is left.
    static const u8 zero[8] = {};
    // run and keys are generic because the encryption and decryption functions have different
    // types.
    auto step = [](auto run, const auto* keys, const u8* chain, u8* o, const u8* i) {
        u8 iv[8];
        std::memcpy(iv, chain, 8);
        // The data is moved to the output buffer first, as run overwrites it in place. memmove
        // also allows o and i to be the same buffer.
        std::memmove(o, i, 8);
        run(keys, iv, o, 8);
    };
    // f is a parameter and step a local, so [=] has to copy both into the runner; s and zero are
    // static and are used directly.
    r.block(Op::ecbencode, lib, [=](u8* o, const u8* i) { step(f.enc_run, &s.enc, zero, o, i); });
    r.block(Op::ecbdecode, lib, [=](u8* o, const u8* i) { step(f.dec_run, &s.dec, zero, o, i); });
    r.block(Op::cbcencode, lib, [=](u8* o, const u8* i) { step(f.enc_run, &s.enc, kChain, o, i); });
    r.block(Op::cbcdecode, lib, [=](u8* o, const u8* i) { step(f.dec_run, &s.dec, kChain, o, i); });
    r.block(Op::ecb3encode, lib, [=](u8* o, const u8* i) { step(f.enc_run, &s.enc3, zero, o, i); });
    r.block(Op::ecb3decode, lib, [=](u8* o, const u8* i) { step(f.dec_run, &s.dec3, zero, o, i); });
    r.block(Op::cbc3encode, lib, [=](u8* o, const u8* i) { step(f.enc_run, &s.enc3, kChain3, o, i); });
    r.block(Op::cbc3decode, lib, [=](u8* o, const u8* i) { step(f.dec_run, &s.dec3, kChain3, o, i); });
    // Rebuilds the schedule that the encode runners use, with the same key, so their output stays
    // the same.
    r.setup(Op::desinit, lib, [=] { f.enc_init(&s.enc, kKey, 8); });
    r.setup(Op::des3init, lib, [=] { f.enc_init(&s.enc3, kKeys3, 24); });
}
#endif

}  // namespace

// Called by main after the library's own builds are registered. Entries are kept in the order of
// these calls, which is also the order in which the benchmarks are registered. For each library
// the preprocessor picks either the registration or a message on stderr.
void register_peers(Registry& r) {
#ifdef BENCH_OPENSSL
    // One package gives two contestants: the low-level DES calls and the EVP interface.
    register_openssl_legacy(r);
    register_openssl_evp(r);
#else
    left_out("openssl");
#endif
#ifdef BENCH_NETTLE
    register_nettle(r);
#else
    left_out("nettle");
#endif
#ifdef BENCH_MBEDTLS
    register_mbedtls(r);
#else
    left_out("mbedtls");
#endif
#ifdef BENCH_GCRYPT
    register_gcrypt(r);
#elif defined(__i386__)
    // On i386 the general message would mislead, so the real reason for the gap is printed.
    std::fprintf(stderr, "left out: libgcrypt (on i386: libgcrypt20-dev:i386 would replace the x86-64 package)\n");
#else
    left_out("libgcrypt");
#endif
#ifdef BENCH_CRYPTOPP
    register_cryptopp(r);
#else
    left_out("cryptopp");
#endif
#ifdef BENCH_BOTAN
    register_botan(r);
#elif defined(__i386__)
    std::fprintf(stderr, "left out: botan (on i386: libbotan-2-dev:i386 would replace the x86-64 package)\n");
#else
    left_out("botan");
#endif
#ifdef BENCH_TOMCRYPT
    register_tomcrypt(r);
#else
    left_out("libtomcrypt");
#endif
#ifdef BENCH_BEARSSL
    // The key types differ between the two implementations, so each call instantiates its own
    // register_bearssl with its own static schedules.
    register_bearssl(r, "bearssl-ct", BearDes<br_des_ct_cbcenc_keys, br_des_ct_cbcdec_keys>{
        br_des_ct_cbcenc_init, br_des_ct_cbcdec_init, br_des_ct_cbcenc_run, br_des_ct_cbcdec_run});
    register_bearssl(r, "bearssl-tab", BearDes<br_des_tab_cbcenc_keys, br_des_tab_cbcdec_keys>{
        br_des_tab_cbcenc_init, br_des_tab_cbcdec_init, br_des_tab_cbcenc_run, br_des_tab_cbcdec_run});
#else
    left_out("bearssl");
#endif
}

}  // namespace bench
