// cmd_keyblock.cpp - kek wrap / unwrap and tr31 wrap / unwrap: keys as they travel between systems, each
// 8-byte part under a key-encryption key, or in a TR-31 (ANSI X9.143) key block under a TDEA KBPK.
#include <cstring>
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/kek.h"
#include "recipes/keys.h"
#include "recipes/tr31.h"
}

namespace tool {
namespace {

constexpr std::size_t key_lengths[] = {8, 16, 24, 0};
// A KBPK must be a double- or triple-length TDEA key, so the single DES length allowed for other
// keys is left out.
constexpr std::size_t kbpk_lengths[] = {16, 24, 0};
const char source_help[] = "hex, @FILE, -, env:NAME or prompt (prompted when left out on a terminal)";

// Takes a pointer and a length, not a secret, because the key from a TR-31 block is unwrapped into
// a plain array. The length must be one recipe_kcv accepts, so tr31 unwrap tests it first.
std::string kcv_of(const unsigned char* key, std::size_t length) {
    unsigned char kcv[8];
    recipe_error error{};
    check(recipe_kcv(library(), key, length, kcv, &error), error);
    return to_hex(kcv, 3);
}

void add_kek(CLI::App& app, context& ctx) {
    auto* group = app.add_subcommand("kek", "A key under a key-encryption key: each 8-byte part encrypted (ECB), with "
                                          "the clear key's check value");
    // Both directions are built by the same body. The options are created inside the loop, so wrap
    // and unwrap each have their own strings, and wrap must be captured by value because the loop
    // variable is gone when the callbacks run.
    for (const bool wrap : {true, false}) {
        struct options {
            std::string kek, key;
        };
        auto o = std::make_shared<options>();
        auto* cmd = group->add_subcommand(wrap ? "wrap" : "unwrap", wrap ? "KEY encrypted under the KEK"
                                                                      : "WRAPPED decrypted under the KEK");
        cmd->add_option("--kek", o->kek, std::string("the key-encryption key, 8, 16 or 24 bytes: ") + source_help);
        // KEY may be left out because it is a secret that can be prompted for. WRAPPED is
        // ciphertext, read as plain hex from the command line only, so the parser requires it.
        if (wrap)
            cmd->add_option("KEY", o->key, std::string("the key to wrap, 8, 16 or 24 bytes: ") + source_help);
        else
            cmd->add_option("WRAPPED", o->key, "the wrapped key, 8, 16 or 24 bytes of hex")->required();
        cmd->callback([o, &ctx, wrap] {
            set_action([o, &ctx, wrap] {
                secret kek, key, out;
                std::vector<unsigned char> wrapped;
                // Parsed ahead of the KEK, so malformed input is reported before the user is
                // prompted for a key.
                if (!wrap) wrapped = parse_hex(o->key, "WRAPPED", key_lengths, 24);
                read_key(o->kek, "--kek", "KEK (hex): ", key_lengths, kek);
                warn_key(kek, "--kek");
                unsigned char kcv[8];
                recipe_error error{};
                const name_map names = {{"kek", "--kek"}, {"key", "KEY"}, {"wrapped", "WRAPPED"}};
                if (wrap) {
                    // Read after the KEK, which fixes the order of the prompts when both are left
                    // out: first the KEK, then the key to wrap.
                    read_key(o->key, "KEY", "key to wrap (hex): ", key_lengths, key);
                    warn_key(key, "KEY");
                    check(recipe_kek_wrap(library(), kek.bytes, kek.length, key.bytes, key.length, out.bytes, kcv, &error),
                          error, names);
                    // ECB on whole 8-byte parts keeps the length, so a 16-byte key gives 16
                    // wrapped bytes. The recipe does not set out.length, and the hex output below
                    // needs it.
                    out.length = key.length;
                } else {
                    check(recipe_kek_unwrap(library(), kek.bytes, kek.length, wrapped.data(), wrapped.size(), out.bytes,
                                            kcv, &error),
                          error, names);
                    out.length = wrapped.size();
                }
                result r;
                r.value = to_hex(out.bytes, out.length);
                // In both directions this is the check value of the clear key, so wrapping a key
                // and unwrapping the result show the same value.
                r.add("kcv", to_hex(kcv, 3));
                print(ctx, wrap ? "kek wrap" : "kek unwrap", r);
                // After an unwrap this text is the clear key in hex, so it is wiped once printed.
                // After a wrap it is only ciphertext, and wiping it does no harm.
                wipe(r.value);
                return ok;
            });
        });
    }
}

const name_map tr31_names = {{"kbpk", "--kbpk"}, {"block", "BLOCK"}, {"header", "--header"}, {"key", "KEY"},
                             {"padding", "--padding"}};

void add_tr31_unwrap(CLI::App& tr31, context& ctx) {
    struct options {
        std::string kbpk, block;
    };
    auto o = std::make_shared<options>();
    auto* cmd = tr31.add_subcommand("unwrap", "The key in a key block of version A, B or C; status 1 when its MAC "
                                              "does not verify");
    cmd->add_option("--kbpk", o->kbpk, std::string("the key block protection key, 16 or 24 bytes: ") + source_help);
    cmd->add_option("BLOCK", o->block, "the key block, as text")->required();
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            secret kbpk;
            read_key(o->kbpk, "--kbpk", "KBPK (hex): ", kbpk_lengths, kbpk);
            warn_key(kbpk, "--kbpk");
            // Both arrays have the recipe's maximum sizes, and the true lengths come back
            // separately. Only the first key_length and padding_length bytes are meaningful.
            unsigned char key[RECIPE_TR31_KEY_MAX], padding[RECIPE_TR31_FIELD_MAX];
            std::size_t key_length = 0, padding_length = 0;
            // A block pasted from a file or a mail: the line's end and the spaces around it are not the block's.
            const auto begin = o->block.find_first_not_of(" \t\r\n"), end = o->block.find_last_not_of(" \t\r\n");
            // A blank argument has no first character to find, and substr from npos would throw,
            // so it becomes an empty string for the recipe to judge. Otherwise both ends are
            // inclusive, hence the + 1: two spaces, "AB" and a newline give begin 2, end 3 and a
            // length of 2.
            const std::string block = begin == std::string::npos ? "" : o->block.substr(begin, end - begin + 1);
            recipe_error error{};
            const int status = recipe_tr31_unwrap(library(), kbpk.bytes, kbpk.length, block.c_str(), key, &key_length,
                                                  padding, &padding_length, &error);
            // A failed MAC is the outcome of a check and not a wrong argument, so it gets its own
            // exception type. This must come before the general check, which would otherwise
            // handle it like the other failures.
            if (status == RECIPE_CHECK_FAILED) throw check_error(std::string("BLOCK ") + error.reason);
            check(status, error, tr31_names);
            result r;
            r.value = to_hex(key, key_length);
            // A block can carry a key whose length is not a DES or TDEA one. It is still printed,
            // with "-" in place of a check value that cannot be computed.
            r.add("kcv", recipe_key_length_ok(key_length) ? kcv_of(key, key_length) : std::string("-"));
            // The fixed part of the header is the first 16 characters. Optional blocks that follow
            // it are not shown.
            r.add("header", block.substr(0, 16));
            // Shown so that the same bytes can be passed to tr31 wrap with --padding to reproduce
            // the block.
            r.add("padding", to_hex(padding, padding_length));
            // The array is not a secret object, so it is cleared by hand as soon as the hex text
            // and the check value have been made from it.
            wipe(key, sizeof key);
            print(ctx, "tr31 unwrap", r);
            // The hex text is a second copy of the clear key and has to last until it is printed.
            wipe(r.value);
            return ok;
        });
    });
}

void add_tr31_wrap(CLI::App& tr31, context& ctx) {
    struct options {
        std::string kbpk, header, key, padding;
    };
    auto o = std::make_shared<options>();
    auto* cmd = tr31.add_subcommand("wrap", "KEY in a key block of version A, B or C under the KBPK");
    cmd->add_option("--kbpk", o->kbpk, std::string("the key block protection key, 16 or 24 bytes: ") + source_help);
    cmd->add_option("--header", o->header, "the 16-character header (and any optional blocks), e.g. B0000P0TE00E0000: "
                                           "the length field is filled in")->required();
    cmd->add_option("KEY", o->key, std::string("the key to wrap, 8, 16 or 24 bytes: ") + source_help);
    cmd->add_option("--padding", o->padding, "the bytes after the key, as hex, to reproduce a block (the system's random "
                                             "source by default, up to the next multiple of 8)");
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            // Parsed before the keys are read, so a mistake in --padding is reported before any
            // prompt.
            const auto given = parse_hex(o->padding, "--padding", nullptr, RECIPE_TR31_FIELD_MAX);
            secret kbpk, key;
            read_key(o->kbpk, "--kbpk", "KBPK (hex): ", kbpk_lengths, kbpk);
            warn_key(kbpk, "--kbpk");
            read_key(o->key, "KEY", "key to wrap (hex): ", key_lengths, key);
            warn_key(key, "KEY");
            std::vector<unsigned char> padding = given;
            // Random padding is used only when the option's text is empty; bytes that were given
            // go to the recipe as they are.
            if (o->padding.empty()) {
                // The encrypted field starts with a 2-byte key length, so length, key and padding
                // together must fill whole blocks. For a 16-byte key, 18 % 8 is 2 and 6 bytes are
                // added, making 24. The outer % 8 turns a result of 8 into 0 when the field is
                // already whole.
                padding.resize((8 - (2 + key.length) % 8) % 8);
                if (!padding.empty()) random_bytes(padding.data(), padding.size());
            }
            // The recipe writes the block as text and is told the buffer's size. The result below
            // reads it as a C string, up to its terminating zero.
            char block[10000];
            recipe_error error{};
            check(recipe_tr31_wrap(library(), kbpk.bytes, kbpk.length, o->header.c_str(), key.bytes, key.length,
                                   padding.data(), padding.size(), block, sizeof block, &error),
                  error, tr31_names);
            wipe(padding.data(), padding.size());
            result r;
            r.value = block;
            // Computed from the clear key, so it can be compared with the value that tr31 unwrap
            // prints for this block.
            r.add("kcv", kcv_of(key.bytes, key.length));
            print(ctx, "tr31 wrap", r);
            return ok;
        });
    });
}

const registration keyblock_commands{80, [](CLI::App& app, context& ctx) {
                                         add_kek(app, ctx);
                                         auto* tr31 = app.add_subcommand("tr31", "TR-31 / ANSI X9.143 key blocks with a "
                                                                                 "TDEA KBPK (versions A, B, C)");
                                         add_tr31_unwrap(*tr31, ctx);
                                         add_tr31_wrap(*tr31, ctx);
                                     }};

}  // namespace
}  // namespace tool
