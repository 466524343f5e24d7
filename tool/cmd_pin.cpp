// cmd_pin.cpp - pin make / pin read: ISO 9564-1 PIN blocks of formats 0, 1, 2 and 3, clear or encrypted
// under a PIN key (ECB, DES or TDEA by the key's length). The random fill of formats 1 and 3 comes from
// the system's random source unless --fill gives it.
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/dukpt.h"
#include "recipes/pin.h"
#include "recipes/translate.h"
}

namespace tool {
namespace {

// Makes, reads and translates 8-byte PIN blocks, each as a subcommand of the pin group. Every
// subcommand binds its options to a shared object and stores an action that main runs after
// parsing. The actions check the format, PAN and fill before they ask for keys or a PIN, then call
// the library and pass its status to check, which ties the library's argument names to the options
// the user typed. Making and reading work on a clear block when no key is given, while translating
// always works under two keys. Length lists end in 0, as they are passed without a count.
constexpr std::size_t key_lengths[] = {8, 16, 24, 0};
constexpr std::size_t block_length[] = {8, 0};
// Maps the argument names the library puts in its errors to what the user typed. A name the
// library can report for these calls needs an entry here.
const name_map pin_names = {{"pin", "--pin"}, {"pan", "--pan"}, {"fill", "--fill"}, {"format", "--format"},
                            {"key", "--key"}, {"block", "BLOCK"}};

const char key_help[] = "encrypt under this PIN key of 8, 16 or 24 bytes: hex, @FILE, -, env:NAME or prompt";

// The PAN an ISO 9564-1 format takes: formats 0 and 3 need one, formats 1 and 2 use none.
const char* pan_for(int format, const std::string& pan) {
    const bool uses_pan = format == 0 || format == 3;
    if (uses_pan && pan.empty())
        throw argument_error("--pan", "is required for format " + std::to_string(format) + ": 13 to 19 decimal digits");
    if (!uses_pan && !pan.empty()) warn("--pan is not used by format " + std::to_string(format));
    if (!uses_pan) return nullptr;
    recipe_error error{};
    check(recipe_pan_check(pan.c_str(), &error), error, pin_names);
    return pan.c_str();
}

// Random fill nibbles for a format: any hex digit for format 1, A to F for format 3 (bytes of 252 and
// above are drawn again, so each of the six is equally likely).
std::string random_fill(int format, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string fill;
    while (fill.size() < count) {
        unsigned char bytes[16];
        random_bytes(bytes, sizeof bytes);
        for (unsigned char b : bytes) {
            if (fill.size() == count) break;
            // 256 is a multiple of 16, so the low four bits are even over all digits and no byte
            // needs rejecting.
            if (format == 1)
                fill.push_back(digits[b & 15]);
            else if (b < 252)
                fill.push_back(digits[10 + b % 6]);
        }
        // The bytes determine the fill, so they are wiped after every round, including those left
        // over when the count was reached.
        wipe(bytes, sizeof bytes);
    }
    return fill;
}

// The option writes into format during the parse, so the reference must point into the shared
// options and not at a local. The option is required, so the initial -1 does not reach an action.
void add_format(CLI::App* cmd, int& format) {
    cmd->add_option("--format", format, "ISO 9564-1 format: 0, 1, 2 or 3")->required()->check(CLI::Range(0, 3));
}

void add_make(CLI::App& pin, context& ctx) {
    struct options {
        int format = -1;
        std::string pin, pan, fill, key;
    };
    // Shared by the option bindings, the callback and the stored action, since this function
    // returns before the command line is parsed.
    auto o = std::make_shared<options>();
    auto* cmd = pin.add_subcommand("make", "A PIN block: clear, or encrypted with --key");
    add_format(cmd, o->format);
    cmd->add_option("--pin", o->pin, "4 to 12 decimal digits, or @FILE, -, env:NAME, prompt (prompted when left out on a terminal)");
    cmd->add_option("--pan", o->pan, "the account number, 13 to 19 decimal digits (formats 0 and 3)");
    cmd->add_option("--fill", o->fill, "formats 1 and 3: the fill nibbles as hex (format 3: A to F), to reproduce a "
                                       "block; the system's random source otherwise");
    cmd->add_option("--key", o->key, key_help);
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            const int format = o->format;
            const char* pan = pan_for(format, o->pan);
            // A fill that the format cannot use is refused rather than ignored, and before the
            // user is prompted for a PIN.
            if (!o->fill.empty() && format != 1 && format != 3)
                throw argument_error("--fill", "is taken by formats 1 and 3 only, not format " + std::to_string(format));
            secret_text pin_text;
            read_secret_text(o->pin, "--pin", "PIN: ", pin_text);
            recipe_error error{};
            check(recipe_pin_check(pin_text.text.c_str(), &error), error, pin_names);
            secret key;
            // No --key means a clear block, not a prompt. key.length then stays 0, and the code
            // below uses that to choose between the clear and the encrypted result.
            if (!o->key.empty()) {
                read_key(o->key, "--key", "PIN key (hex): ", key_lengths, key);
                warn_key(key, "--key");
            }
            // The fill takes the room the PIN leaves, so the PIN must be checked before its length
            // is used here. A result of 0 means the format takes no fill, and null is passed
            // below.
            const std::size_t fill_length = recipe_pin_fill_length(format, pin_text.text.size());
            secret_text fill;
            fill.text = o->fill.empty() ? random_fill(format, fill_length) : o->fill;
            secret clear, block;
            // The clear block is built first in either case; encryption is a separate step on the
            // finished 8 bytes.
            check(recipe_pin_block_make(format, pin_text.text.c_str(), pan, fill_length ? fill.text.c_str() : nullptr,
                                        clear.bytes, &error),
                  error, pin_names);
            result r;
            if (key.length) {
                check(recipe_pin_block_encrypt(library(), key.bytes, key.length, clear.bytes, block.bytes, &error), error,
                      pin_names);
                r.value = to_hex(block.bytes, 8);
            } else {
                r.value = to_hex(clear.bytes, 8);
            }
            r.add("format", format);
            r.add("encrypted", key.length != 0);
            print(ctx, "pin make", r);
            return ok;
        });
    });
}

void add_read(CLI::App& pin, context& ctx) {
    struct options {
        int format = -1;
        std::string pan, key, block;
    };
    auto o = std::make_shared<options>();
    auto* cmd = pin.add_subcommand("read", "The PIN in a PIN block (decrypted first with --key); status 1 when the "
                                           "block is not one of its format");
    add_format(cmd, o->format);
    cmd->add_option("--pan", o->pan, "the account number, 13 to 19 decimal digits (formats 0 and 3)");
    cmd->add_option("--key", o->key, "decrypt under this PIN key of 8, 16 or 24 bytes: hex, @FILE, -, env:NAME or prompt");
    cmd->add_option("BLOCK", o->block, "the PIN block, 8 bytes of hex")->required();
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            const int format = o->format;
            const char* pan = pan_for(format, o->pan);
            // The list and the limit both ask for exactly 8 bytes, so the copy and the decryption
            // below can rely on that size.
            const auto given = parse_hex(o->block, "BLOCK", block_length, 8);
            secret key, clear;
            recipe_error error{};
            if (!o->key.empty()) {
                read_key(o->key, "--key", "PIN key (hex): ", key_lengths, key);
                warn_key(key, "--key");
                check(recipe_pin_block_decrypt(library(), key.bytes, key.length, given.data(), clear.bytes, &error), error,
                      pin_names);
            } else {
                // Without a key, the block is taken as already clear and goes straight to the
                // format check.
                std::copy(given.begin(), given.end(), clear.bytes);
            }
            // Room for the longest PIN, 12 digits, and the closing zero.
            char digits[13] = {};
            const int status = recipe_pin_block_read(format, clear.bytes, pan, digits, &error);
            // A block that does not fit the format is a failed check with exit status 1, unlike a
            // wrong argument, which gives 2. A wrong key or PAN can also end here, so the message
            // names those that were used.
            if (status == RECIPE_CHECK_FAILED)
                throw check_error(std::string("BLOCK is not a format ") + std::to_string(format) + " PIN block" +
                                  (key.length ? " under this key" : "") + (pan ? " for this PAN" : "") + ": " + error.reason);
            check(status, error, pin_names);
            result r;
            r.value = digits;
            // The digits now live in r.value, so this copy is wiped at once; r.value itself must
            // last until it is printed.
            wipe(digits, sizeof digits);
            r.add("format", format);
            print(ctx, "pin read", r);
            wipe(r.value);
            return ok;
        });
    });
}

void add_translate(CLI::App& pin, context& ctx) {
    struct options {
        // -1 marks --to-format as not given, since 0 is a valid format.
        int format = 0, to_format = -1;
        std::string key, to_key, pan, fill, block, bdk, ksn;
    };
    auto o = std::make_shared<options>();
    auto* cmd = pin.add_subcommand("translate", "A PIN block from one PIN key (and format) to another, the PIN never "
                                                "shown; status 1 when BLOCK is not one under --key");
    cmd->add_option("--key", o->key, "the PIN key BLOCK is under, 8, 16 or 24 bytes: hex, @FILE, -, env:NAME or prompt");
    auto* bdk = cmd->add_option("--bdk", o->bdk, "instead of --key: BLOCK comes from a PIN pad under DUKPT (ANSI X9.24-1), "
                                                 "its key derived from this BDK (16 bytes) and --ksn");
    auto* ksn = cmd->add_option("--ksn", o->ksn, "with --bdk: the transaction's key serial number, 10 bytes of hex");
    // Each of the two options needs the other, so the action can test --bdk alone to know that
    // both are there.
    bdk->needs(ksn);
    ksn->needs(bdk);
    cmd->add_option("--to-key", o->to_key, "the PIN key to put it under, 8, 16 or 24 bytes: hex, @FILE, -, env:NAME or "
                                           "prompt");
    cmd->add_option("--pan", o->pan, "the account number, 13 to 19 decimal digits (formats 0 and 3)");
    cmd->add_option("--format", o->format, "BLOCK's ISO 9564-1 format: 0 (default), 1, 2 or 3")->check(CLI::Range(0, 3));
    cmd->add_option("--to-format", o->to_format, "the new block's format (default: --format)")->check(CLI::Range(0, 3));
    cmd->add_option("--fill", o->fill, "formats 1 and 3: 10 hex digits (format 3: A to F) of which the new block takes "
                                       "14 - PIN length, to reproduce a block; the system's random source otherwise");
    cmd->add_option("BLOCK", o->block, "the encrypted PIN block, 8 bytes of hex")->required();
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            // Leaving out --to-format keeps the format and changes only the key.
            const int from = o->format, to = o->to_format < 0 ? o->format : o->to_format;
            const bool uses_pan = from == 0 || from == 3 || to == 0 || to == 3;
            // One PAN serves both sides, so it is required if either format uses it, as in a
            // translation from format 1 to 0. Passing 0 makes pan_for demand and check it whatever
            // the source format is.
            const char* pan = uses_pan ? pan_for(0, o->pan) : nullptr;
            if (!uses_pan && !o->pan.empty()) warn("--pan is not used by formats " + std::to_string(from) + " and " +
                                                   std::to_string(to));
            // Only the new block is built, so the target format alone decides whether a fill makes
            // sense.
            if (!o->fill.empty() && to != 1 && to != 3)
                throw argument_error("--fill", "is taken by formats 1 and 3 only, not format " + std::to_string(to));
            const auto given = parse_hex(o->block, "BLOCK", block_length, 8);
            secret key, to_key, out;
            recipe_error error{};
            if (!o->bdk.empty()) {
                if (!o->key.empty()) throw argument_error("--key", "is derived from --bdk and --ksn: give one or the other");
                constexpr std::size_t ksn_length[] = {10, 0}, bdk_length[] = {16, 0};
                const auto serial = parse_hex(o->ksn, "--ksn", ksn_length, 10);
                // The serial number is checked before the BDK is read, so a bad one is reported
                // without a prompt for the key.
                check(recipe_dukpt_counter_check(serial.data(), &error), error, {{"ksn", "--ksn"}});
                secret base;
                read_key(o->bdk, "--bdk", "BDK (hex): ", bdk_length, base);
                warn_key(base, "--bdk");
                check(recipe_dukpt(library(), base.bytes, serial.data(), RECIPE_DUKPT_PIN, key.bytes, &error), error,
                      {{"bdk", "--bdk"}, {"ksn", "--ksn"}});
                // recipe_dukpt is handed only the byte array, so the length of the derived key is
                // set here for the translation below.
                key.length = 16;
            } else {
                read_key(o->key, "--key", "PIN key of BLOCK (hex): ", key_lengths, key);
                warn_key(key, "--key");
            }
            read_key(o->to_key, "--to-key", "PIN key to translate to (hex): ", key_lengths, to_key);
            warn_key(to_key, "--to-key");
            secret_text fill;
            // The PIN's length is not known here, so the fill is drawn for the shortest PIN: 14 -
            // 4 = 10 digits. A 6-digit PIN uses 8 of them.
            if (to == 1 || to == 3) fill.text = o->fill.empty() ? random_fill(to, 10) : o->fill;
            // The PIN stays inside this call: the tool gets back only the new encrypted block and
            // a status.
            const int status = recipe_pin_translate(library(), key.bytes, key.length, from, to_key.bytes, to_key.length, to,
                                                    pan, fill.text.empty() ? nullptr : fill.text.c_str(), given.data(),
                                                    out.bytes, &error);
            if (status == RECIPE_CHECK_FAILED)
                throw check_error(std::string("BLOCK is not a format ") + std::to_string(from) +
                                  " PIN block under --key" + (pan ? " for this PAN" : "") + ": " + error.reason);
            // These names differ from pin_names because a translation has two keys and two formats
            // to tell apart.
            check(status, error, {{"key", "--key"}, {"to-key", "--to-key"}, {"pan", "--pan"}, {"fill", "--fill"},
                                  {"format", "--format"}, {"to-format", "--to-format"}, {"block", "BLOCK"}});
            result r;
            r.value = to_hex(out.bytes, 8);
            r.add("format", from);
            r.add("to_format", to);
            print(ctx, "pin translate", r);
            return ok;
        });
    });
}

// The group sets no action of its own, so "talvern pin" alone leaves nothing chosen and main
// answers with the names of the subcommands.
const registration pin_commands{30, [](CLI::App& app, context& ctx) {
                                    auto* pin = app.add_subcommand("pin", "ISO 9564-1 PIN blocks (formats 0, 1, 2, 3)");
                                    add_make(*pin, ctx);
                                    add_read(*pin, ctx);
                                    add_translate(*pin, ctx);
                                }};

}  // namespace
}  // namespace tool
