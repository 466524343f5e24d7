// libFuzzer harness for the card, EMV, key-exchange and TR-31 recipes (tool/recipes: card.h, emv.h, kek.h,
// tr31.h, translate.h) on the static library, with whatever arguments the input gives. Besides the
// sanitizers' findings it checks what each recipe promises: an error writes nothing (a canary stays); a
// key block that unwraps wraps again, with the padding found inside, to the same characters; a key under
// a KEK unwraps to itself; an IBM 3624 offset gives its PIN back; a PIN block translated there and back is
// the block it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include "card.h"
#include "emv.h"
#include "kek.h"
#include "linked.h"
#include "tr31.h"
#include "translate.h"
}

namespace {

constexpr unsigned char kCanary = 0xA5;

// The input, taken from the front: bytes and '|'-terminated strings ("~" for an absent one).
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    unsigned byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    const char* text(std::string& store) {
        store.clear();
        while (size > 0 && *data != '|') store.push_back(static_cast<char>(byte()));
        byte();
        return store == "~" ? nullptr : store.c_str();
    }
    void bytes(unsigned char* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(byte());
    }
};

void require(bool condition) {
    if (!condition) std::abort();
}

// Nothing written on an error: every byte of out still the canary.
void untouched(int status, const unsigned char* out, std::size_t n) {
    if (status == RECIPE_OK) return;
    for (std::size_t i = 0; i < n; ++i) require(out[i] == kCanary);
}

// The published TR-31:2018 A.7.2.2 block, which an input may start from and change.
const char kA722[] = "B0080P0TE00E000094B420079CC80BA3461F86FE26EFC4A3B8E4FA4C5F5341176EED7B727B8A248E";
const unsigned char kA722Kbpk[16] = {0xDD, 0x75, 0x15, 0xF2, 0xBF, 0xC1, 0x7F, 0x85,
                                     0xCE, 0x48, 0xF3, 0xCA, 0x25, 0xCB, 0x21, 0xF6};

void tr31(const struct talvern& t, Input& in) {
    unsigned char kbpk[24];
    std::memcpy(kbpk, kA722Kbpk, 16);
    const std::size_t kbpk_length = in.byte() % 3 == 0 ? 24 : 16;
    if (in.byte() & 1) in.bytes(kbpk, kbpk_length);
    std::string store, block = kA722;
    if (in.byte() & 1) {
        block = in.text(store) ? store : "";
    } else {
        for (unsigned edits = in.byte() % 4; edits; --edits) {
            const std::size_t at = in.byte() % (block.size() + 1);
            block.insert(at, 1, static_cast<char>(in.byte()));
            if (in.byte() & 1 && at < block.size()) block.erase(at + 1, 1);
        }
    }
    block.resize(std::strlen(block.c_str()));  // the recipe reads a C string: up to an inserted NUL
    unsigned char key[RECIPE_TR31_KEY_MAX], padding[RECIPE_TR31_FIELD_MAX];
    std::memset(key, kCanary, sizeof key);
    std::size_t key_length = 0, padding_length = 0;
    recipe_error error{};
    const int status = recipe_tr31_unwrap(&t, kbpk, kbpk_length, block.c_str(), key, &key_length, padding,
                                          &padding_length, &error);
    untouched(status, key, sizeof key);
    if (status != RECIPE_OK) return;
    // The header is what precedes the key field and the MAC.
    const std::size_t mac = block[0] == 'B' ? 16 : 8;
    const std::string header = block.substr(0, block.size() - mac - 2 * (2 + key_length + padding_length));
    char again[10001];
    require(recipe_tr31_wrap(&t, kbpk, kbpk_length, header.c_str(), key, key_length, padding, padding_length, again,
                             sizeof again, &error) == RECIPE_OK);
    // The same characters, but for the case of the hex (read in either, written in upper case).
    for (std::size_t i = header.size(); i < block.size(); ++i)
        if (block[i] >= 'a' && block[i] <= 'f') block[i] = static_cast<char>(block[i] - 'a' + 'A');
    require(block == again);
}

void card(const struct talvern& t, Input& in) {
    unsigned char key[24];
    in.bytes(key, sizeof key);
    const std::size_t key_length = in.byte() % 26;
    std::string a, b, c, d;
    const char* pan = in.text(a);
    const char* second = in.text(b);
    const char* third = in.text(c);
    unsigned char out[17];
    std::memset(out, kCanary, sizeof out);
    recipe_error error{};
    char* text = reinterpret_cast<char*>(out);
    switch (in.byte() % 4) {
    case 0:
        untouched(recipe_cvv(&t, key, key_length, pan, second, third, text, &error), out, sizeof out);
        break;
    case 1:
        untouched(recipe_pvv(&t, key, key_length, pan, static_cast<int>(in.byte()) - 3, second, text, &error), out,
                  sizeof out);
        break;
    default: {
        const char pad = static_cast<char>(in.byte());
        const char* table = in.byte() & 1 ? nullptr : in.text(d);
        const int status = recipe_ibm3624_offset(&t, key, key_length, pan, pad, table, second, text, &error);
        untouched(status, out, sizeof out);
        if (status == RECIPE_OK) {
            char pin[13];
            require(recipe_ibm3624_pin(&t, key, key_length, pan, pad, table, text, pin, &error) == RECIPE_OK);
            require(std::strcmp(pin, second) == 0);
        }
    }
    }
}

void emv(const struct talvern& t, Input& in) {
    unsigned char key[24], data[64];
    in.bytes(key, sizeof key);
    const std::size_t key_length = in.byte() % 26, length = in.byte() % (sizeof data + 1);
    in.bytes(data, sizeof data);
    std::string a, b;
    const char* pan = in.text(a);
    const char* psn = in.text(b);
    unsigned char out[16];
    std::memset(out, kCanary, sizeof out);
    recipe_error error{};
    const std::size_t n1 = in.byte() % 12, n2 = in.byte() % 12;
    switch (in.byte() % 5) {
    case 0:
        untouched(recipe_emv_card_key(&t, key, key_length, pan, psn, static_cast<int>(in.byte()), out, &error), out, 16);
        break;
    case 1:
        untouched(recipe_emv_session_key(&t, key, key_length, data, n1, out, &error), out, 16);
        break;
    case 2:
        untouched(recipe_emv_arqc(&t, key, key_length, static_cast<int>(in.byte() % 4), data, length, out, &error), out, 16);
        break;
    case 3:
        untouched(recipe_emv_arpc1(&t, key, key_length, data, n1, data + 16, n2, out, &error), out, 16);
        break;
    default:
        untouched(recipe_emv_arpc2(&t, key, key_length, data, n1, data + 16, n2, data + 32, in.byte() % 12, out, &error),
                  out, 16);
    }
}

void keys(const struct talvern& t, Input& in) {
    unsigned char kek[24], key[24], to_key[24], wrapped[24], back[24], kcv[8], kcv_back[8];
    in.bytes(kek, sizeof kek);
    in.bytes(key, sizeof key);
    in.bytes(to_key, sizeof to_key);
    const std::size_t kek_length = in.byte() % 26, key_length = in.byte() % 26;
    std::memset(wrapped, kCanary, sizeof wrapped);
    recipe_error error{};
    const int status = recipe_kek_wrap(&t, kek, kek_length, key, key_length, wrapped, kcv, &error);
    untouched(status, wrapped, sizeof wrapped);
    if (status == RECIPE_OK) {
        require(recipe_kek_unwrap(&t, kek, kek_length, wrapped, key_length, back, kcv_back, &error) == RECIPE_OK);
        require(std::memcmp(back, key, key_length) == 0 && std::memcmp(kcv, kcv_back, 8) == 0);
    }
    // A PIN block under key translated to to_key and back.
    std::string a, b;
    const char* pan = in.text(a);
    const char* fill = in.text(b);
    const int format = static_cast<int>(in.byte() % 5), to_format = static_cast<int>(in.byte() % 5);
    const std::size_t to_length = in.byte() % 26;
    unsigned char block[8], there[8], again[8];
    in.bytes(block, 8);
    std::memset(there, kCanary, 8);
    const int translated = recipe_pin_translate(&t, key, key_length, format, to_key, to_length, to_format, pan, fill,
                                                block, there, &error);
    untouched(translated, there, 8);
    if (translated == RECIPE_OK && format != 1 && format != 3) {
        require(recipe_pin_translate(&t, to_key, to_length, to_format, key, key_length, format, pan, nullptr, there, again,
                                     &error) == RECIPE_OK);
        // Format 0 and 2 have no random fill: the same clear block, so the same encrypted one.
        require(std::memcmp(again, block, 8) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const struct talvern t = talvern_linked();
    Input in{data, size};
    switch (in.byte() % 4) {
    case 0: tr31(t, in); break;
    case 1: card(t, in); break;
    case 2: emv(t, in); break;
    default: keys(t, in); break;
    }
    return 0;
}
