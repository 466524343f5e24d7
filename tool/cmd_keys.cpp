// cmd_keys.cpp - the key commands: kcv (check value), parity check / parity fix, and combine (a key
// from 2 or 3 clear components, as at a key ceremony).
#include <iostream>
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/hex.h"
#include "recipes/keys.h"
}

namespace tool {
namespace {

constexpr std::size_t key_lengths[] = {8, 16, 24, 0};
const char key_help[] = "hex of 8 (DES), 16 (TDEA K1 K2 K1) or 24 bytes (K1 K2 K3), @FILE, -, env:NAME or prompt";

// The check value of a key as hex: the first 3 bytes of E(0), or all 8.
std::string kcv_hex(const secret& key, bool full) {
    unsigned char kcv[8];
    recipe_error error{};
    check(recipe_kcv(library(), key.bytes, key.length, kcv, &error), error, {{"key", "KEY"}});
    return to_hex(kcv, full ? 8 : 3);
}

// Whatever is not 8 or 16 is called three-key, so the length must have been checked already. The
// caller's read_key does that with key_lengths.
const char* key_kind(std::size_t length) {
    return length == 8 ? "DES" : length == 16 ? "TDEA two-key" : "TDEA three-key";
}

void add_kcv(CLI::App& app, context& ctx) {
    struct options {
        std::string key;
        bool full = false;
    };
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand("kcv", "Key check value: the first 3 bytes of E(0000000000000000) under KEY");
    cmd->add_option("KEY", o->key, key_help);
    cmd->add_flag("--full", o->full, "All 8 bytes of E(0)");
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            secret key;
            read_key(o->key, "KEY", "key (hex): ", key_lengths, key);
            warn_key(key, "KEY");
            result r;
            // --full changes only how many bytes of the encrypted zero block are shown; the
            // computation is the same.
            r.value = kcv_hex(key, o->full);
            r.add("key_type", key_kind(key.length));
            print(ctx, "kcv", r);
            return ok;
        });
    });
}

void add_parity(CLI::App& app, context& ctx) {
    // Both subcommands bind KEY to this one string. It is shared with the callbacks because they
    // read it after this function has returned.
    auto key_source = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand("parity", "Odd parity of a key (FIPS 46-3: the low bit of each byte)");
    auto* check_cmd = cmd->add_subcommand(
        "check", "Prints odd when every byte has odd parity (status 0), else even and the bytes at fault (status 1)");
    auto* fix_cmd = cmd->add_subcommand("fix", "Prints the key with each byte's low bit set for odd parity");
    for (auto* sub : {check_cmd, fix_cmd}) sub->add_option("KEY", *key_source, key_help);

    check_cmd->callback([key_source, &ctx] {
        set_action([key_source, &ctx] {
            secret key;
            read_key(*key_source, "KEY", "key (hex): ", key_lengths, key);
            nlohmann::json even = nlohmann::json::array();
            // Tests one byte per call, so that the faulty ones can be listed. Positions count from
            // 1: a key whose third byte alone is even gives [3].
            for (std::size_t i = 0; i < key.length; ++i)
                if (!recipe_parity_ok(key.bytes + i, 1)) even.push_back(i + 1);
            result r;
            r.value = even.empty() ? "odd" : "even";
            if (!even.empty()) r.add("even_bytes", even);
            print(ctx, "parity check", r);
            // Even parity is a finding and not an error, so the result is printed first and only
            // the exit status tells the two cases apart.
            return even.empty() ? ok : check_failed;
        });
    });
    fix_cmd->callback([key_source, &ctx] {
        set_action([key_source, &ctx] {
            secret key, fixed;
            read_key(*key_source, "KEY", "key (hex): ", key_lengths, key);
            // The corrected key goes into a second secret and the key as read is left unchanged.
            // The recipe gets only the buffer, so fixed.length must be set before the hex and the
            // check value use it.
            recipe_parity_fix(key.bytes, key.length, fixed.bytes);
            fixed.length = key.length;
            result r;
            r.value = to_hex(fixed.bytes, fixed.length);
            // DES ignores the parity bits, so this matches the check value of the key before the
            // fix, which lets the user confirm it is still the same key.
            r.add("kcv", kcv_hex(fixed, false));
            print(ctx, "parity fix", r);
            return ok;
        });
    });
}

void add_combine(CLI::App& app, context& ctx) {
    struct options {
        std::vector<std::string> components;
        bool kcv_only = false;
    };
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand(
        "combine", "A key from 2 or 3 clear components: their XOR with odd parity forced, its check value and each "
                   "component's. Left out on a terminal, each component is prompted for in turn without echo, and "
                   "only its check value is shown; the combined key goes only to a file or a program, not to that terminal.");
    // Zero components are allowed at parse time because the action may prompt for them. A single
    // one also passes the parser and is rejected in the action.
    cmd->add_option("COMPONENT", o->components, std::string("2 or 3 components, each ") + key_help)->expected(0, 3);
    cmd->add_flag("--kcv-only", o->kcv_only, "Print the combined key's check value first, and not the key itself");
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            const std::size_t given = o->components.size();
            // XOR with nothing would just give the one component back as the key, so a lone
            // component is refused.
            if (given == 1) throw argument_error("COMPONENT", "must be given 2 or 3 times (or left out on a terminal), not once");
            secret part[3];
            // Declared outside the loop because its final value is the number of components read,
            // whichever way the loop ends.
            std::size_t count = 0;
            nlohmann::json kcvs = nlohmann::json::array();
            for (; count < 3; ++count) {
                const std::string name = "COMPONENT " + std::to_string(count + 1);
                if (given) {
                    // With two arguments, indexes 0 and 1 are read and the loop stops here at 2.
                    // With three, the loop condition ends it.
                    if (count == given) break;
                    read_key(o->components[count], name, "", key_lengths, part[count]);
                } else {
                    // Prompting needs a terminal, so a script that passes no components gets an
                    // error and does not wait for input.
                    if (!stdin_is_terminal())
                        throw argument_error("COMPONENT", "2 or 3 are required (standard input is not a terminal to prompt on)");
                    // What is typed here is a clear component, so it is held in the secret text
                    // type and not in an ordinary string.
                    secret_text text;
                    const std::string prompt = "component " + std::to_string(count + 1) +
                                               (count == 2 ? " (hex, or Enter if there are two): " : " (hex): ");
                    read_line_no_echo(prompt, text.text);
                    // Only the third prompt may be answered with a blank line, which leaves count
                    // at 2. A blank first or second component goes on to the hex parser, so fewer
                    // than two can never be combined.
                    if (count == 2 && text.text.find_first_not_of(" \t\r") == std::string::npos) break;
                    recipe_error error{};
                    check(recipe_from_hex_sized(text.text.c_str(), name.c_str(), part[count].bytes, key_lengths,
                                                &part[count].length, &error),
                          error);
                }
                // XOR works byte by byte, and the copy into joined uses the first component's
                // length as its step, so the lengths must agree. After 16 and 16 bytes, an 8-byte
                // third component is refused here.
                if (count > 0 && part[count].length != part[0].length)
                    throw argument_error(name, "must be " + std::to_string(part[0].length) + " bytes as COMPONENT 1 is, not " +
                                                   std::to_string(part[count].length));
                kcvs.push_back(kcv_hex(part[count], false));
                // Goes to standard error as each component is entered, so its holder can compare
                // the value before the next prompt, and standard output carries only the final
                // result.
                if (!given) std::cerr << "component " << count + 1 << " KCV " << kcvs.back().get<std::string>() << '\n';
            }
            unsigned char joined[72];  // the components one after another, as the recipe takes them
            // Packs the parts without gaps: two of 16 bytes start at 0 and 16 and fill 32 of the
            // 72 bytes, which are enough for three of 24.
            for (std::size_t i = 0; i < count; ++i) std::copy(part[i].bytes, part[i].bytes + part[0].length, joined + i * part[0].length);
            secret key;
            key.length = part[0].length;
            unsigned even = 0;
            recipe_error error{};
            // The status is kept and tested only after joined is wiped, so the clear components
            // are erased even when the recipe fails.
            const int status = recipe_combine(joined, count, key.length, key.bytes, &even, &error);
            wipe(joined, sizeof joined);
            check(status, error, {{"components", "COMPONENT"}});
            // even is a bit mask with bit i standing for component i + 1, so a value of 2 means
            // the second. This only warns, because the combined key has its parity forced whatever
            // the components had.
            for (std::size_t i = 0; i < count; ++i)
                if (even & (1u << i))
                    warn("COMPONENT " + std::to_string(i + 1) +
                         " has a byte of even parity: a typing error, or a component made wrongly");
            warn_key(key, "the combined key");
            // Components typed at the prompt are a ceremony: the custodians share the screen, and the
            // combined key shown on it would undo their split knowledge. It goes only where it was sent.
            const bool withheld = !given && !o->kcv_only && stdout_is_terminal();
            // Applies only when the components were typed, the key was not already suppressed and
            // output goes to a terminal. The command still succeeds and prints the check value, so
            // this warning explains the missing key.
            if (withheld)
                warn("the combined key is not shown on the terminal the custodians share: its check value is; "
                     "send standard output to a file (or a program) to have the key");
            // Withholding the key has the same effect on the output as --kcv-only, so the lines
            // below test one flag.
            const bool kcv_only = o->kcv_only || withheld;
            result r;
            const std::string kcv = kcv_hex(key, false);
            r.value = kcv_only ? kcv : to_hex(key.bytes, key.length);
            // Left out when the main value is already the check value, which would otherwise
            // appear twice.
            if (!kcv_only) r.add("kcv", kcv);
            r.add("component_kcvs", kcvs);
            print(ctx, "combine", r);
            return ok;
        });
    });
}

// The three functions add their commands directly to app, in this order. parity alone brings
// subcommands of its own.
const registration keys_commands{10, [](CLI::App& app, context& ctx) {
                                     add_kcv(app, ctx);
                                     add_parity(app, ctx);
                                     add_combine(app, ctx);
                                 }};

}  // namespace
}  // namespace tool
