// cmd_cipher.cpp - encrypt and decrypt: a message of whole blocks in ECB, or CBC from an IV (FIPS 81);
// single DES for an 8-byte key, TDEA (SP 800-67) for 16 (K1 K2 K1) or 24 bytes.
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/cipher.h"
}

namespace tool {
namespace {

// Allowed byte lengths end with a 0 that marks the end of the list, so a new length must go before
// it.
constexpr std::size_t key_lengths[] = {8, 16, 24, 0};
constexpr std::size_t iv_length[] = {8, 0};

// One body serves both commands, with encrypt choosing the direction. The callbacks keep name as a
// bare pointer, so it must outlive them, as the string literals passed below do.
void add_crypt(CLI::App& app, context& ctx, const char* name, bool encrypt) {
    struct options {
        std::string key, iv, data;
    };
    // CLI11 fills these strings while parsing, after this function has returned. The callbacks
    // hold the shared pointer by value, which keeps the strings alive until the action has run.
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand(name, encrypt ? "Encrypt DATA: ECB, or CBC with --iv; DES or TDEA by the key's length"
                                                 : "Decrypt DATA: ECB, or CBC with --iv; DES or TDEA by the key's length");
    cmd->add_option("--key", o->key, "8, 16 or 24 bytes: hex, @FILE, -, env:NAME or prompt (prompted when left out on a terminal)");
    cmd->add_option("--iv", o->iv, "CBC from this 8-byte initial value (hex); ECB without it");
    cmd->add_option("DATA", o->data, "hex, a multiple of 8 bytes")->required();
    cmd->callback([o, &ctx, name, encrypt] {
        set_action([o, &ctx, name, encrypt] {
            // Every argument is read and checked before any block is computed.
            const auto data = parse_hex(o->data, "DATA", nullptr, o->data.size() / 2 + 1);
            // The empty case needs its own test, because 0 % 8 is 0 and would pass as a whole
            // number of blocks.
            if (data.empty() || data.size() % 8)
                throw argument_error("DATA", "must be a whole number of 8-byte blocks, not " + std::to_string(data.size()) + " bytes");
            std::vector<unsigned char> iv;
            // An absent --iv leaves the vector empty, and that emptiness alone selects ECB below:
            // the recipe then gets a null IV.
            if (!o->iv.empty()) iv = parse_hex(o->iv, "--iv", iv_length, 8);
            secret key;
            read_key(o->key, "--key", "key (hex): ", key_lengths, key);
            warn_key(key, "--key");
            // No padding is added or removed, so the output is exactly as long as the input.
            std::vector<unsigned char> out(data.size());
            recipe_error error{};
            check(recipe_crypt(library(), key.bytes, key.length, iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                               data.data(), data.size(), out.data(), &error),
                  error, {{"key", "--key"}, {"iv", "--iv"}, {"data", "DATA"}});
            result r;
            r.value = to_hex(out.data(), out.size());
            r.add("mode", iv.empty() ? "ECB" : "CBC");
            r.add("cipher", key.length == 8 ? "DES" : "TDEA");
            // In CBC the last ciphertext block is the IV that continues the message. Encrypting,
            // it is the end of out; decrypting, the end of data. For 24 bytes that is bytes 16 to
            // 23, and the length check above guarantees at least one block.
            if (!iv.empty()) r.add("next_iv", to_hex(encrypt ? out.data() + out.size() - 8 : data.data() + data.size() - 8, 8));
            print(ctx, name, r);
            // Only decryption leaves clear text in this buffer.
            if (!encrypt) wipe(out.data(), out.size());
            return ok;
        });
    });
}

const registration cipher_commands{20, [](CLI::App& app, context& ctx) {
                                       add_crypt(app, ctx, "encrypt", true);
                                       add_crypt(app, ctx, "decrypt", false);
                                   }};

}  // namespace
}  // namespace tool
