// The Windows DLL as a legacy caller sees it: loaded with LoadLibrary, every operation resolved by name
// and by ordinal, the key state zero after a load and after FreeLibrary + LoadLibrary, and the NIST
// known answers and the key properties run through the ordinals. Runs under wine in CI.
//   dll_test DLL [VECTORS_DIR]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "reference_des.h"
#include "talvern.h"

namespace {

using reference::Block;
// The header's pointer types; the ECB operations share one signature, the CBC operations another.
using Init = talvern_desinit_fn;
using Ecb = talvern_ecbencode_fn;
using Cbc = talvern_cbcencode_fn;

int passed = 0, failed = 0;

// Records the result and carries on. Code that cannot continue after a failed check must test the
// condition again itself, as load does with the module handle.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

// The name at index i must be the export with ordinal i + 1. load compares the two lookups, so a
// changed order here fails at once.
const char* const kNames[10] = {"desinit",   "des3init",  "ecbencode", "cbcencode",  "ecb3encode",
                                "cbc3encode", "ecbdecode", "cbcdecode", "ecb3decode", "cbc3decode"};

// The ten operations, resolved by ordinal (1..10 in the order above).
struct Dll {
    // Nothing frees the module automatically. The function pointers below are valid only until
    // FreeLibrary unloads it.
    HMODULE module = nullptr;
    Init desinit = nullptr, des3init = nullptr;
    // In both arrays, adding 1 to the index selects decoding and adding 2 selects the three-key
    // form, so 3 is three-key decoding. message() computes its index the same way.
    Ecb ecb[4] = {};  // ecbencode, ecbdecode, ecb3encode, ecb3decode
    Cbc cbc[4] = {};  // cbcencode, cbcdecode, cbc3encode, cbc3decode
};

// MAKEINTRESOURCEA carries the number in the pointer argument itself, which makes GetProcAddress
// look up an ordinal and not a name.
FARPROC by_ordinal(HMODULE m, int ordinal) { return GetProcAddress(m, MAKEINTRESOURCEA(ordinal)); }

Dll load(const std::string& path) {
    Dll d;
    d.module = LoadLibraryA(path.c_str());
    check(d.module != nullptr, "LoadLibrary " + path);
    // The lookups need a loaded module. The caller sees the null handle and has to stop.
    if (!d.module) return d;
    for (int i = 0; i < 10; ++i) {
        // Both lookups must succeed and return the same address, so a name bound to the wrong
        // ordinal fails as well as a missing one.
        FARPROC named = GetProcAddress(d.module, kNames[i]), numbered = by_ordinal(d.module, i + 1);
        check(named != nullptr && named == numbered, std::string(kNames[i]) + " by name is ordinal " + std::to_string(i + 1));
    }
    check(by_ordinal(d.module, 11) == nullptr, "no ordinal 11");
    check(GetProcAddress(d.module, "keysched") == nullptr, "internal functions are not exported");
    // These lookups use the ordinal constants from the header, so a wrong constant there shows up
    // as a wrong result later. Assigning the differently named pointer types to the shared ones
    // compiles only while their signatures agree.
    d.desinit = reinterpret_cast<talvern_desinit_fn>(by_ordinal(d.module, TALVERN_ORDINAL_DESINIT));
    d.des3init = reinterpret_cast<talvern_des3init_fn>(by_ordinal(d.module, TALVERN_ORDINAL_DES3INIT));
    d.ecb[0] = reinterpret_cast<talvern_ecbencode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_ECBENCODE));
    d.cbc[0] = reinterpret_cast<talvern_cbcencode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_CBCENCODE));
    d.ecb[2] = reinterpret_cast<talvern_ecb3encode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_ECB3ENCODE));
    d.cbc[2] = reinterpret_cast<talvern_cbc3encode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_CBC3ENCODE));
    d.ecb[1] = reinterpret_cast<talvern_ecbdecode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_ECBDECODE));
    d.cbc[1] = reinterpret_cast<talvern_cbcdecode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_CBCDECODE));
    d.ecb[3] = reinterpret_cast<talvern_ecb3decode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_ECB3DECODE));
    d.cbc[3] = reinterpret_cast<talvern_cbc3decode_fn>(by_ordinal(d.module, TALVERN_ORDINAL_CBC3DECODE));
    return d;
}

// Takes digits in pairs, without separators. An odd last digit is ignored, and std::stoi throws if
// a pair does not start with a hex digit.
std::vector<unsigned char> hex(const std::string& s) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Needs at least 16 digits, because eight bytes are copied whatever the length of the text.
Block block(const std::string& s) {
    Block b{};
    const auto v = hex(s);
    std::memcpy(b.data(), v.data(), 8);
    return b;
}

// Every block operation of a library whose key state is all zero gives DES under the all-zero key.
void expect_zero_state(const Dll& d, const char* when) {
    // Has to run before desinit or des3init is called on the loaded module. A zero key schedule
    // reads the same forwards and backwards, so decoding equals encoding, and the three stages of
    // a triple operation reduce to one. With a zero chain CBC agrees with ECB too, so one expected
    // block serves all eight operations.
    const Block in = block("4e6f772069732074"), zero{};
    const Block expected = reference::encrypt(zero, in);
    for (int i = 0; i < 4; ++i) {
        Block out{};
        check(d.ecb[i](out.data(), in.data()) == 0 && out == expected, std::string("zero key state ") + when);
        check(d.cbc[i](zero.data(), out.data(), in.data()) == 0 && out == expected, std::string("zero key state ") + when);
    }
}

// A message of whole blocks in ECB (iv empty) or CBC, chaining as a caller does.
std::vector<unsigned char> message(const Dll& d, bool triple, bool encrypt, const std::vector<unsigned char>& iv,
                                   const std::vector<unsigned char>& in) {
    std::vector<unsigned char> out(in.size());
    // Three-key decryption gives 2 + 1 = 3, matching the array order in Dll.
    const int op = (triple ? 2 : 0) + (encrypt ? 0 : 1);
    const unsigned char* chain = iv.data();
    // Bytes after the last whole block are not processed and stay zero in the output.
    for (std::size_t i = 0; i + 8 <= in.size(); i += 8) {
        if (iv.empty()) {
            d.ecb[op](&out[i], &in[i]);
        } else {
            d.cbc[op](chain, &out[i], &in[i]);
            // The next chain is the ciphertext block just handled: the output when encrypting, the
            // input when decrypting. Keeping a pointer works because neither vector changes size
            // during the loop.
            chain = encrypt ? &out[i] : &in[i];
        }
    }
    return out;
}

void known_answers(const Dll& d, const std::string& folder) {
    const char* files[] = {"TECBvartext.rsp", "TECBinvperm.rsp", "TECBvarkey.rsp", "TECBpermop.rsp", "TECBsubtab.rsp",
                           "TCBCvartext.rsp", "TCBCinvperm.rsp", "TCBCvarkey.rsp", "TCBCpermop.rsp", "TCBCsubtab.rsp",
                           "TECBMMT1.rsp",    "TECBMMT2.rsp",    "TECBMMT3.rsp",   "TCBCMMT1.rsp",   "TCBCMMT2.rsp",
                           "TCBCMMT3.rsp"};
    for (const char* name : files) {
        std::ifstream file(folder + "/cavp/" + name);
        // An unreadable file is counted here and again below, where zero records also fails.
        check(file.good(), std::string("read ") + name);
        int records = 0, good = 0;
        bool encrypt = true;
        std::string line, k1, k2, k3, iv, input;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "[ENCRYPT]" || line == "[DECRYPT]") encrypt = line == "[ENCRYPT]";
            const auto eq = line.find(" = ");
            if (eq == std::string::npos) continue;
            const std::string field = line.substr(0, eq), value = line.substr(eq + 3);
            // Clears the IV at the start of a record, so one from the record before cannot turn an
            // ECB record into CBC. The keys stay until a key line replaces them.
            if (field == "COUNT") iv.clear();
            if (field == "KEYs") k1 = k2 = k3 = value;
            if (field == "KEY1") k1 = value;
            if (field == "KEY2") k2 = value;
            if (field == "KEY3") k3 = value;
            if (field == "IV") iv = value;
            if (field == (encrypt ? "PLAINTEXT" : "CIPHERTEXT")) input = value;
            // Other fields are only remembered. The work below starts at the output field, so that
            // field must come last in its record.
            if (field != (encrypt ? "CIPHERTEXT" : "PLAINTEXT")) continue;
            // The output closes a record: run it through des3init and, for equal keys, desinit too.
            const auto keys = hex(k1 + k2 + k3);
            d.des3init(keys.data());
            bool ok = message(d, true, encrypt, hex(iv), hex(input)) == hex(value);
            // With three equal keys the triple operation reduces to single DES, so the same answer
            // must come from the single-key operations. desinit takes key 1 from the front of the
            // joined keys.
            if (k1 == k2 && k2 == k3) {
                d.desinit(keys.data());
                ok = ok && message(d, false, encrypt, hex(iv), hex(input)) == hex(value);
            }
            ++records;
            good += ok;
        }
        // Finding no records counts as a failure, so a file in an unexpected format cannot pass
        // unnoticed.
        check(records > 0 && good == records, std::string(name) + ": " + std::to_string(good) + " of " +
                                                   std::to_string(records) + " records");
        std::printf("%s: %d of %d records passed\n", name, good, records);
    }
}

void properties(const Dll& d) {
    // FIPS 81 examples.
    const auto key = hex("0123456789abcdef"), plain = hex("4e6f77206973207468652074696d6520666f7220616c6c20");
    // This call also installs the key that the two message checks below depend on.
    check(d.desinit(key.data()) == KEY_OK, "FIPS 81 key screens OK");
    check(message(d, false, true, {}, plain) == hex("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"), "FIPS 81 ECB");
    check(message(d, false, true, hex("1234567890abcdef"), plain) == hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"),
          "FIPS 81 CBC");
    // Screening: one key, and three keys in every position.
    check(d.desinit(hex("e0e0e0e0f1f1f1f1").data()) == KEY_WEAK, "weak key");
    // Repeating one byte is not enough. The fourth bit of bytes 5 to 8 goes into C beside the
    // first three bits of every byte; with 1f these are ones beside zeros, so C is not constant.
    check(d.desinit(hex("1f1f1f1f1f1f1f1f").data()) == KEY_OK, "not a weak key");
    check(d.desinit(hex("01fe01fe01fe01fe").data()) == KEY_SEMIWEAK, "semi-weak key");
    const std::string ok = "0123456789abcdef", weak = "0101010101010101", semi = "1fe01fe00ef10ef1";
    // The result combines the kinds found: 1 for a weak key, 2 for a semi-weak one, 3 for both.
    // The special keys sit in different positions to show that each position is screened.
    check(d.des3init(hex(weak + ok + ok).data()) == 1 && d.des3init(hex(ok + ok + semi).data()) == 2 &&
              d.des3init(hex(ok + semi + weak).data()) == 3 && d.des3init(hex(ok + ok + ok).data()) == 0,
          "des3init screening");
    // Random keys against the textbook, every layout and offset, parity ignored.
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        Block k1, k2, k3, in, chain;
        for (Block* b : {&k1, &k2, &k3, &in, &chain})
            for (auto& byte : *b) byte = static_cast<unsigned char>(rng());
        unsigned char keys[24];
        std::memcpy(keys, k1.data(), 8);
        std::memcpy(keys + 8, k2.data(), 8);
        std::memcpy(keys + 16, k3.data(), 8);
        // Flips the lowest bit of about half the bytes, while the textbook below gets the keys
        // unflipped. Equal results therefore show that these bits are ignored.
        for (auto& byte : keys) byte ^= static_cast<unsigned char>(rng() & 1);  // parity bits never matter
        d.des3init(keys);
        Block x = in;
        for (int i = 0; i < 8; ++i) x[i] ^= chain[i];
        // Expected results stand in the same order as the arrays in Dll, so one index op selects
        // both the function and its answer.
        Block e[4] = {reference::encrypt(k1, in), reference::decrypt(k1, in), reference::encrypt3(k1, k2, k3, in),
                      reference::decrypt3(k1, k2, k3, in)};
        // The encoding entries take x, the input already XORed with the chain. The decoding
        // entries, 1 and 3, take the plain input and get the chain XORed in by the loop below.
        Block c[4] = {reference::encrypt(k1, x), reference::decrypt(k1, in), reference::encrypt3(k1, k2, k3, x),
                      reference::decrypt3(k1, k2, k3, in)};
        for (int i : {1, 3})
            for (int j = 0; j < 8; ++j) c[i][j] ^= chain[j];
        // Steps through the eight alignments, 25 iterations for each. At offset 7 the last block
        // ends at byte 38 of 40.
        const int offset = n % 8;
        unsigned char buffer[40];
        unsigned char *cb = buffer + offset, *o = buffer + 8 + offset, *ib = buffer + 24 + offset;
        for (int op = 0; op < 4; ++op) {
            // Both blocks are written again for each operation, because the one before ended by
            // overwriting the chain and worked in place on the input.
            std::memcpy(ib, in.data(), 8);
            std::memcpy(cb, chain.data(), 8);
            d.ecb[op](o, ib);
            check(std::memcmp(o, e[op].data(), 8) == 0, "ecb op " + std::to_string(op));
            d.ecb[op](ib, ib);
            check(std::memcmp(ib, e[op].data(), 8) == 0, "ecb in place op " + std::to_string(op));
            // Restores the input that the in-place ECB call has just replaced.
            std::memcpy(ib, in.data(), 8);
            d.cbc[op](cb, o, ib);
            check(std::memcmp(o, c[op].data(), 8) == 0 && std::memcmp(ib, in.data(), 8) == 0 &&
                      std::memcmp(cb, chain.data(), 8) == 0, "cbc op " + std::to_string(op));
            // Comes last because it destroys the chain. The check before it has confirmed that the
            // input is still intact.
            d.cbc[op](cb, cb, ib);
            check(std::memcmp(cb, c[op].data(), 8) == 0, "cbc out == chain op " + std::to_string(op));
        }
    }
}

}  // namespace

// Returns 0 when all checks passed, 1 when one failed or the DLL could not be loaded, and 2 when
// the path is missing.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: dll_test DLL [VECTORS_DIR]\n");
        return 2;
    }
    std::string path = argv[1];
    Dll d = load(path);
    if (!d.module) return 1;
    // No key may be set before this point, or the state would no longer be the one the load
    // produced.
    expect_zero_state(d, "after LoadLibrary");
    // Puts a non-zero key in place, so that the second zero-state check would fail if the state
    // survived the reload.
    d.desinit(hex("0123456789abcdef").data());
    check(FreeLibrary(d.module) != 0, "FreeLibrary");
    // The old function pointers are stale once the module is freed, so the whole structure is
    // replaced before the next call.
    d = load(path);
    if (!d.module) return 1;
    expect_zero_state(d, "after FreeLibrary + LoadLibrary");
    properties(d);
    if (argc > 2) known_answers(d, argv[2]);
    else std::printf("NIST vectors not configured: known-answer files skipped\n");
    FreeLibrary(d.module);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
