// cmd_emv.cpp - emv card-key / session-key / arqc / arpc: EMV Book 2 keys and cryptograms as the issuer
// computes them, each key double-length TDEA with its check value.
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/card.h"
#include "recipes/emv.h"
#include "recipes/keys.h"
}

namespace tool {
namespace {

constexpr std::size_t double_length[] = {16, 0};
constexpr std::size_t eight[] = {8, 0};
constexpr std::size_t two[] = {2, 0};
constexpr std::size_t four[] = {4, 0};
// Pairs the recipes' argument names with the spelling used on the command line, for check to use
// when it reports an error. The table serves all four commands, so a new recipe argument needs an
// entry here.
const name_map emv_names = {{"key", "--key"}, {"pan", "--pan"},   {"psn", "--psn"},     {"option", "--option"},
                            {"r", "--r"},     {"data", "DATA"},   {"padding", "--padding"}, {"arqc", "--arqc"},
                            {"arc", "--arc"}, {"csu", "--csu"},   {"proprietary", "--proprietary"}};
const char key_help[] = "16 bytes: hex, @FILE, -, env:NAME or prompt (prompted when left out on a terminal)";

// The key's length must be set before the call. The recipes below fill only the bytes, so each
// caller that derives a key assigns 16 first.
std::string kcv_of(const secret& key) {
    unsigned char kcv[8];
    recipe_error error{};
    check(recipe_kcv(library(), key.bytes, key.length, kcv, &error), error);
    return to_hex(kcv, 3);
}

// The four commands all take their key through --key and accept only 16 bytes, so reading and
// warning are kept together here. Only the prompt differs, to say which key is wanted.
void read_double(const std::string& source, const char* prompt, secret& key) {
    read_key(source, "--key", prompt, double_length, key);
    warn_key(key, "--key");
}

void add_card_key(CLI::App& emv, context& ctx) {
    struct options {
        std::string key, pan, psn, option = "a";
    };
    auto o = std::make_shared<options>();
    auto* cmd = emv.add_subcommand("card-key", "The card's master key from the issuer master key (EMV Book 2 A1.4)");
    cmd->add_option("--key", o->key, std::string("the issuer master key, ") + key_help);
    cmd->add_option("--pan", o->pan, "the account number, 12 to 19 decimal digits")->required();
    cmd->add_option("--psn", o->psn, "the PAN sequence number, 2 digits (00 when the card has none)");
    // Both cases are accepted here. The check also guarantees a single character, which the action
    // relies on when it takes option[0].
    cmd->add_option("--option", o->option, "a (default) or b (SHA-1 of PAN and PSN for PANs of more than 16 digits)")
        ->check(CLI::IsMember({"a", "b", "A", "B"}));
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            recipe_error error{};
            // PAN and PSN are checked before the key is read (the recipe checks them again).
            check(recipe_digits_check(o->pan.c_str(), "pan", 12, 19, &error), error, emv_names);
            // --psn is not marked required for the parser, so that leaving it out gets this
            // message, which tells the user to pass 00. An empty string given explicitly ends here
            // too.
            if (o->psn.empty())  // left out, as tag 5F34 is on the card that has none
                throw argument_error("--psn", "must be given: the PAN sequence number, 2 digits, 00 when the card has "
                                              "none (tag 5F34 absent)");
            check(recipe_digits_check(o->psn.c_str(), "psn", 2, 2, &error), error, emv_names);
            // imk holds the issuer's key as read and key the card key derived from it.
            secret imk, key;
            read_double(o->key, "IMK (hex): ", imk);
            check(recipe_emv_card_key(library(), imk.bytes, imk.length, o->pan.c_str(), o->psn.c_str(), o->option[0],
                                      key.bytes, &error),
                  error, emv_names);
            // Needed before kcv_of, which reads the length from the secret; the recipe receives
            // only key.bytes.
            key.length = 16;
            result r;
            r.value = to_hex(key.bytes, 16);
            // Clearing bit 0x20 turns an ASCII lower-case letter into upper case: 'b' (0x62)
            // becomes 'B' (0x42), and 'B' stays as it is. The output is thus the same whichever
            // case was typed.
            r.add("option", std::string(1, static_cast<char>(o->option[0] & ~0x20)));
            r.add("kcv", kcv_of(key));
            print(ctx, "emv card-key", r);
            return ok;
        });
    });
}

void add_session_key(CLI::App& emv, context& ctx) {
    struct options {
        std::string key, r, atc;
    };
    auto o = std::make_shared<options>();
    auto* cmd = emv.add_subcommand("session-key", "The EMV common session key (EMV Book 2 A1.3) from the card's key");
    cmd->add_option("--key", o->key, std::string("the card's master key, ") + key_help);
    auto* r_option = cmd->add_option("--r", o->r, "R, 8 bytes of hex: ATC || 000000000000, or ATC || 0000 || UN, as the "
                                                  "scheme says");
    auto* atc_option = cmd->add_option("--atc", o->atc, "the ATC, 2 bytes of hex: R = ATC || 000000000000");
    // The parser rejects --r and --atc together. Giving neither is not a parse error and is caught
    // by the last branch of the action.
    r_option->excludes(atc_option);
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            std::vector<unsigned char> r;
            if (!o->atc.empty()) {
                r = parse_hex(o->atc, "--atc", two, 2);
                // Extends the 2-byte ATC to the 8 bytes of R with zeros on the right: 001C becomes
                // 001C000000000000.
                r.resize(8, 0);
            } else if (!o->r.empty()) {
                // R is taken exactly as given, so a scheme that puts the unpredictable number in
                // the last 4 bytes must use this option and not --atc.
                r = parse_hex(o->r, "--r", eight, 8);
            } else {
                throw argument_error("--r", "give R (8 bytes) or --atc (2 bytes)");
            }
            // R is settled before the key is read, so a mistake in it is reported without
            // prompting for the key.
            secret mk, sk;
            read_double(o->key, "card master key (hex): ", mk);
            recipe_error error{};
            check(recipe_emv_session_key(library(), mk.bytes, mk.length, r.data(), r.size(), sk.bytes, &error), error,
                  emv_names);
            // Set by hand for kcv_of, since the recipe writes only the bytes.
            sk.length = 16;
            result out;
            out.value = to_hex(sk.bytes, 16);
            // Shows the R that was really used, so with --atc the user sees the zero-filled value.
            out.add("r", to_hex(r.data(), r.size()));
            out.add("kcv", kcv_of(sk));
            print(ctx, "emv session-key", out);
            return ok;
        });
    });
}

void add_arqc(CLI::App& emv, context& ctx) {
    struct options {
        std::string key, data;
        // Method 2 is the default. It keeps messages apart that differ only in trailing zeros: AA
        // pads to AA80000000000000 and AA00 to AA00800000000000, while method 1 turns both into
        // AA00000000000000.
        int padding = 2;
    };
    auto o = std::make_shared<options>();
    auto* cmd = emv.add_subcommand("arqc", "The application cryptogram: ISO/IEC 9797-1 MAC algorithm 3 under the "
                                           "session key");
    cmd->add_option("--key", o->key, std::string("the session key, ") + key_help);
    cmd->add_option("--padding", o->padding, "ISO/IEC 9797-1 padding method 2 (80 then zeros; EMV's, the default) or 1 "
                                             "(zeros; Visa CVN 10)")->check(CLI::IsMember({1, 2}));
    cmd->add_option("DATA", o->data, "the data elements in the order the card's CVN takes them, as hex")->required();
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            // Two hex digits make one byte, so half the text length plus one is an upper bound for
            // the byte count, and the limit never cuts off valid input.
            const auto data = parse_hex(o->data, "DATA", nullptr, o->data.size() / 2 + 1);
            // Unlike the encrypt command, there is no test for a multiple of 8, because the
            // padding method completes the last block.
            if (data.empty()) throw argument_error("DATA", "must not be empty");
            secret sk;
            read_double(o->key, "session key (hex): ", sk);
            unsigned char arqc[8];
            recipe_error error{};
            check(recipe_emv_arqc(library(), sk.bytes, sk.length, o->padding, data.data(), data.size(), arqc, &error),
                  error, emv_names);
            result r;
            r.value = to_hex(arqc, 8);
            r.add("padding", o->padding);
            print(ctx, "emv arqc", r);
            return ok;
        });
    });
}

void add_arpc(CLI::App& emv, context& ctx) {
    struct options {
        std::string key, arqc, arc, csu, proprietary;
    };
    auto o = std::make_shared<options>();
    auto* cmd = emv.add_subcommand("arpc", "The issuer's response cryptogram: method 1 (--arc) or method 2 (--csu)");
    cmd->add_option("--key", o->key, std::string("the session key (or the card's key, as the scheme says), ") + key_help);
    cmd->add_option("--arqc", o->arqc, "the card's ARQC, 8 bytes of hex")->required();
    auto* arc = cmd->add_option("--arc", o->arc, "method 1: the authorisation response code, 2 bytes of hex (ASCII "
                                                 "\"00\" is 3030)");
    auto* csu = cmd->add_option("--csu", o->csu, "method 2: the card status update, 4 bytes of hex");
    auto* proprietary = cmd->add_option("--proprietary", o->proprietary, "method 2: proprietary authentication data, 0 "
                                                                         "to 8 bytes of hex");
    // These three rules leave two valid shapes: --arc alone, or --csu with or without
    // --proprietary. The parser cannot tell that one of the two is missing, so the action checks
    // that itself.
    arc->excludes(csu);
    arc->excludes(proprietary);
    proprietary->needs(csu);
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            // Tests for empty text, so an option given as an empty string counts as not given.
            if (o->arc.empty() && o->csu.empty()) throw argument_error("--arc", "give --arc (method 1) or --csu (method 2)");
            const auto arqc = parse_hex(o->arqc, "--arqc", eight, 8);
            // From here on a non-empty --arc alone decides the method, and the same flag picks the
            // input length, the recipe, the output length and the reported number.
            const bool method1 = !o->arc.empty();
            // One variable carries either input: 2 bytes of response code for method 1, or 4 bytes
            // of card status update for method 2.
            const auto code = method1 ? parse_hex(o->arc, "--arc", two, 2) : parse_hex(o->csu, "--csu", four, 4);
            // Optional even for method 2, so a length of 0 is valid. Method 1 does not use it.
            const auto extra = parse_hex(o->proprietary, "--proprietary", nullptr, 8);
            secret sk;
            read_double(o->key, "session key (hex): ", sk);
            // Sized for the longer result. Method 2 gives 4 bytes, so the rest of the buffer must
            // not be printed in that case.
            unsigned char arpc[8];
            recipe_error error{};
            check(method1 ? recipe_emv_arpc1(library(), sk.bytes, sk.length, arqc.data(), arqc.size(), code.data(),
                                             code.size(), arpc, &error)
                          : recipe_emv_arpc2(library(), sk.bytes, sk.length, arqc.data(), arqc.size(), code.data(),
                                             code.size(), extra.data(), extra.size(), arpc, &error),
                  error, emv_names);
            result r;
            // Method 1 gives a full 8-byte block and method 2 a 4-byte MAC, so the number of bytes
            // printed follows the method.
            r.value = to_hex(arpc, method1 ? 8 : 4);
            r.add("method", method1 ? 1 : 2);
            print(ctx, "emv arpc", r);
            return ok;
        });
    });
}

// The emv command only groups the others: each function adds its subcommand to it and not to app,
// which gives command lines such as "emv arqc".
const registration emv_commands{70, [](CLI::App& app, context& ctx) {
                                    auto* emv = app.add_subcommand("emv", "EMV issuer keys and cryptograms (EMV Book 2)");
                                    add_card_key(*emv, ctx);
                                    add_session_key(*emv, ctx);
                                    add_arqc(*emv, ctx);
                                    add_arpc(*emv, ctx);
                                }};

}  // namespace
}  // namespace tool
