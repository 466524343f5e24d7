// libFuzzer harness for the payment recipes (tool/recipes) on the static library: hex text, PIN blocks
// made and read, key components, MACs and DUKPT, with whatever arguments the input gives. Besides the
// sanitizers' findings it checks what each recipe promises: an error writes nothing (a canary stays),
// a block made reads back as its PIN, a block read makes the same block again, a MAC fed in two pieces
// equals the MAC of the whole, and DUKPT refuses exactly the counters no PIN pad sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include "dukpt.h"
#include "hex.h"
#include "keys.h"
#include "linked.h"
#include "mac.h"
#include "pin.h"
}

namespace {

constexpr unsigned char kCanary = 0xA5;

// The input, taken from the front: bytes, small numbers and NUL-terminated strings.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    unsigned byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Up to the next '|' or the end; nullptr for the text "~" (an absent argument).
    const char* text(std::string& store) {
        store.clear();
        while (size > 0 && *data != '|') store.push_back(static_cast<char>(byte()));
        byte();
        return store == "~" ? nullptr : store.c_str();
    }
    std::size_t take(unsigned char* out, std::size_t n) {
        std::size_t got = 0;
        for (; got < n && size > 0; ++got) out[got] = static_cast<unsigned char>(byte());
        return got;
    }
};

void require(bool condition) {
    if (!condition) std::abort();
}

bool untouched(const unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (out[i] != kCanary) return false;
    return true;
}

const struct talvern kT = talvern_linked();

void fuzz_hex(Input& in) {
    const std::size_t capacity = in.byte() % 40;
    std::string text;
    in.text(text);
    text.resize(std::strlen(text.c_str()));  // the recipe reads up to the first NUL
    unsigned char out[40];
    std::memset(out, kCanary, sizeof out);
    std::size_t length = 0;
    recipe_error error{};
    const int status = recipe_from_hex(text.c_str(), "data", out, capacity, &length, &error);
    if (status != RECIPE_OK) {
        require(status == RECIPE_BAD_INPUT && untouched(out, sizeof out));
        return;
    }
    require(length <= capacity && untouched(out + length, sizeof out - length));
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\t') digits.push_back(static_cast<char>(c >= 'a' ? c - 32 : c));
        else require(digits.size() % 2 == 0);  // spaces fall between bytes only
    }
    char back[81];
    require(digits == recipe_to_hex(out, length, back));
}

void fuzz_pin_make(Input& in) {
    const int format = static_cast<int>(in.byte() % 6) - 1;
    std::string pin_store, pan_store, fill_store;
    const char* pin = in.text(pin_store);
    const char* pan = in.text(pan_store);
    const char* fill = in.text(fill_store);
    unsigned char block[8];
    std::memset(block, kCanary, sizeof block);
    recipe_error error{};
    const int status = recipe_pin_block_make(format, pin, pan, fill, block, &error);
    if (status != RECIPE_OK) {
        require(status == RECIPE_BAD_INPUT && error.argument && untouched(block, sizeof block));
        return;
    }
    char back[13];
    require(recipe_pin_block_read(format, block, pan, back, &error) == RECIPE_OK && std::strcmp(back, pin) == 0);
}

void fuzz_pin_read(Input& in) {
    const int format = static_cast<int>(in.byte() % 4);
    unsigned char block[8] = {0};
    in.take(block, 8);
    std::string pan_store;
    const char* pan = in.text(pan_store);
    char pin[13];
    std::memset(pin, kCanary, sizeof pin);
    recipe_error error{};
    const int status = recipe_pin_block_read(format, block, pan, pin, &error);
    if (status != RECIPE_OK) {
        require(untouched(reinterpret_cast<unsigned char*>(pin), sizeof pin));
        return;
    }
    require(recipe_pin_check(pin, nullptr) == RECIPE_OK);
    if (format == 0 || format == 2) {  // no random fill: the block is the only one for that PIN
        unsigned char again[8];
        require(recipe_pin_block_make(format, pin, pan, nullptr, again, nullptr) == RECIPE_OK);
        require(std::memcmp(again, block, 8) == 0);
    }
}

void fuzz_combine(Input& in) {
    const std::size_t count = in.byte() % 5, length = in.byte() % 26;
    unsigned char components[4 * 25] = {0}, key[25];
    in.take(components, sizeof components);
    std::memset(key, kCanary, sizeof key);
    unsigned even = 0;
    const int status = recipe_combine(components, count, length, key, &even, nullptr);
    if (status != RECIPE_OK) {
        require(untouched(key, sizeof key));
        return;
    }
    require(recipe_parity_ok(key, length) && untouched(key + length, sizeof key - length) && even < (1u << count));
}

void fuzz_mac(Input& in) {
    const int algorithm = static_cast<int>(in.byte() % 5), padding = static_cast<int>(in.byte() % 5);
    const std::size_t key_length = in.byte() % 26;
    unsigned char key[25] = {0};
    in.take(key, key_length);
    const std::size_t split = in.byte();
    const std::uint8_t* message = in.data;
    const std::size_t length = in.size;
    unsigned char whole[8], pieces[8];
    std::memset(whole, kCanary, sizeof whole);
    const int status = recipe_mac(&kT, algorithm, padding, key, key_length, message, length, whole, nullptr);
    if (status != RECIPE_OK) {
        require(status == RECIPE_BAD_INPUT && untouched(whole, sizeof whole));
        return;
    }
    struct recipe_mac mac;
    require(recipe_mac_begin_sized(&mac, &kT, algorithm, padding, key, key_length, length, nullptr) == RECIPE_OK);
    const std::size_t first = split < length ? split : length;
    recipe_mac_update(&mac, message, first);
    recipe_mac_update(&mac, message + first, length - first);
    require(recipe_mac_finish(&mac, pieces) == RECIPE_OK && std::memcmp(whole, pieces, 8) == 0);
}

void fuzz_dukpt(Input& in) {
    const int which = static_cast<int>(in.byte() % 8) - 1;
    unsigned char bdk[16] = {0}, ksn[10] = {0}, key[16];
    in.take(bdk, sizeof bdk);
    in.take(ksn, sizeof ksn);
    std::memset(key, kCanary, sizeof key);
    const int status = recipe_dukpt(&kT, bdk, ksn, static_cast<recipe_dukpt_key>(which), key, nullptr);
    const unsigned long counter = (ksn[7] & 0x1Ful) << 16 | ksn[8] << 8 | ksn[9];
    int bits = 0;
    for (unsigned long c = counter; c; c &= c - 1) ++bits;
    const bool valid_kind = which >= RECIPE_DUKPT_IPEK && which <= RECIPE_DUKPT_DATA_RESPONSE;
    const bool sent = counter != 0 && bits <= 10;
    require((status == RECIPE_OK) == (valid_kind && (which == RECIPE_DUKPT_IPEK || sent)));
    if (status != RECIPE_OK) require(untouched(key, sizeof key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    switch (in.byte() % 6) {
        case 0: fuzz_hex(in); break;
        case 1: fuzz_pin_make(in); break;
        case 2: fuzz_pin_read(in); break;
        case 3: fuzz_combine(in); break;
        case 4: fuzz_mac(in); break;
        default: fuzz_dukpt(in); break;
    }
    return 0;
}
