// cmd_dukpt.cpp - dukpt: ANSI X9.24-1 (2009) TDEA DUKPT keys as the host derives them from the BDK and
// a transaction's KSN: the initial key, and the PIN, MAC and data keys of the transaction.
#include <map>
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/dukpt.h"
#include "recipes/keys.h"
}

namespace tool {
namespace {

constexpr std::size_t bdk_length[] = {16, 0};
constexpr std::size_t ksn_length[] = {10, 0};

// The map is used twice: CLI11 checks --key-type against its names, and the action looks the same
// text up in it. A name that passed the check is therefore found by at(). Matching is
// case-sensitive.
const std::map<std::string, recipe_dukpt_key> key_types = {
    {"ipek", RECIPE_DUKPT_IPEK},
    {"pin", RECIPE_DUKPT_PIN},
    {"mac-request", RECIPE_DUKPT_MAC_REQUEST},
    {"mac-response", RECIPE_DUKPT_MAC_RESPONSE},
    {"data-request", RECIPE_DUKPT_DATA_REQUEST},
    {"data-response", RECIPE_DUKPT_DATA_RESPONSE},
};

void add_dukpt(CLI::App& app, context& ctx) {
    struct options {
        std::string bdk, ksn, key_type;
    };
    // Shared with the callbacks, because the options are bound to these strings now but filled and
    // read after this function returns.
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand("dukpt", "ANSI X9.24-1 DUKPT (TDEA): a transaction's key from the BDK and the KSN");
    cmd->add_option("--bdk", o->bdk, "the base derivation key, 16 bytes: hex, @FILE, -, env:NAME or prompt "
                                     "(prompted when left out on a terminal)");
    cmd->add_option("--ksn", o->ksn, "the key serial number, 10 bytes of hex (its last 21 bits the counter)")->required();
    cmd->add_option("--key-type", o->key_type, "ipek, pin, mac-request, mac-response, data-request or data-response")
        ->required()
        ->check(CLI::IsMember(key_types));
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            const recipe_dukpt_key which = key_types.at(o->key_type);
            const auto ksn = parse_hex(o->ksn, "--ksn", ksn_length, 10);
            recipe_error error{};
            // The initial key belongs to a device and not to one transaction, so ipek skips the
            // counter check. For the other types the check comes before the BDK is read, so a bad
            // KSN is reported before anyone is prompted for a key.
            if (which != RECIPE_DUKPT_IPEK) check(recipe_dukpt_counter_check(ksn.data(), &error), error, {{"ksn", "--ksn"}});
            secret bdk, key;
            read_key(o->bdk, "--bdk", "BDK (hex): ", bdk_length, bdk);
            warn_key(bdk, "--bdk");
            check(recipe_dukpt(library(), bdk.bytes, ksn.data(), which, key.bytes, &error), error,
                  {{"bdk", "--bdk"}, {"ksn", "--ksn"}});
            // The recipe is given only the byte buffer, so the length must be set here, before the
            // check value and the hex output use it. A TDEA DUKPT key is double length.
            key.length = 16;
            // The recipe writes a full 8-byte block, of which only the first 3 bytes are printed
            // as the check value.
            unsigned char kcv[8];
            check(recipe_kcv(library(), key.bytes, key.length, kcv, &error), error);
            result r;
            r.value = to_hex(key.bytes, key.length);
            r.add("key_type", o->key_type);
            r.add("kcv", to_hex(kcv, 3));
            print(ctx, "dukpt", r);
            return ok;
        });
    });
}

// add_dukpt already has the signature that registration takes, so no lambda is needed around it.
const registration dukpt_commands{50, add_dukpt};

}  // namespace
}  // namespace tool
