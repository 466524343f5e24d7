// cmd_card.cpp - cvv, pvv, ibm3624 offset / pin: the card scheme values computed from the PAN under a
// CVK or PVK and decimalised (Visa CVV/CVC, CVV2, iCVV; the Visa PIN verification value; IBM 3624).
#include <memory>

#include "tool.h"

extern "C" {
#include "recipes/card.h"
}

namespace tool {
namespace {

constexpr std::size_t cvk_length[] = {16, 0};
constexpr std::size_t pvk_lengths[] = {8, 16, 24, 0};
const name_map card_names = {{"key", "--key"},
                             {"pan", "--pan"},
                             {"expiry", "--expiry"},
                             {"service-code", "--service-code"},
                             {"pin", "--pin"},
                             {"pvki", "--pvki"},
                             {"offset", "--offset"},
                             {"validation-data", "--validation-data"},
                             {"decimalization", "--decimalization"},
                             {"pad", "--pad"}};
const char pin_help[] = "4 to 12 decimal digits, or @FILE, -, env:NAME, prompt (prompted when left out on a terminal)";
const char pvk_help[] = "the PIN verification key, 8, 16 or 24 bytes: hex, @FILE, -, env:NAME or prompt";

// The decimal arguments, checked before a key or PIN is read (the recipes check them again).
void digits(const std::string& text, const char* argument, std::size_t min, std::size_t max) {
    recipe_error error{};
    check(recipe_digits_check(text.c_str(), argument, min, max, &error), error, card_names);
}

void add_cvv(CLI::App& app, context& ctx) {
    struct options {
        std::string key, pan, expiry, service_code;
    };
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand("cvv", "Visa CVV / Mastercard CVC (CVV2: service code 000; iCVV: 999)");
    cmd->add_option("--key", o->key, "CVK-A || CVK-B, 16 bytes: hex, @FILE, -, env:NAME or prompt");
    cmd->add_option("--pan", o->pan, "the account number, 13 to 19 decimal digits")->required();
    cmd->add_option("--expiry", o->expiry, "4 digits in the order the scheme wants: YYMM as on the stripe (some "
                                           "issuers take MMYY for CVV2)")->required();
    cmd->add_option("--service-code", o->service_code, "3 digits (101, 201, ...; 000 for CVV2, 999 for iCVV)")->required();
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            digits(o->pan, "pan", 13, 19);
            digits(o->expiry, "expiry", 4, 4);
            const int month = (o->expiry[2] - '0') * 10 + (o->expiry[3] - '0');
            if (month < 1 || month > 12)
                warn("--expiry " + o->expiry + ": " + o->expiry.substr(2) + " is no month: YYMM is wanted (87/01 is 8701); "
                     "MMYY gives another CVV, unless the issuer computes it so");
            digits(o->service_code, "service-code", 3, 3);
            secret key;
            read_key(o->key, "--key", "CVK (hex): ", cvk_length, key);
            warn_key(key, "--key");
            recipe_error error{};
            char cvv[4] = {};
            check(recipe_cvv(library(), key.bytes, key.length, o->pan.c_str(), o->expiry.c_str(), o->service_code.c_str(),
                             cvv, &error),
                  error, card_names);
            result r;
            r.value = cvv;
            print(ctx, "cvv", r);
            return ok;
        });
    });
}

void add_pvv(CLI::App& app, context& ctx) {
    struct options {
        std::string key, pan, pin, pvki;
    };
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand("pvv", "Visa PIN verification value: 4 digits from PAN, PVKI and PIN under the PVK");
    cmd->add_option("--key", o->key, pvk_help);
    cmd->add_option("--pan", o->pan, "the account number, 13 to 19 decimal digits")->required();
    cmd->add_option("--pin", o->pin, pin_help);
    cmd->add_option("--pvki", o->pvki, "the PIN verification key index, one digit (Visa assigns 1 to 6)")->required();
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            digits(o->pan, "pan", 13, 19);
            if (o->pvki.size() != 1 || o->pvki[0] < '0' || o->pvki[0] > '9')
                throw argument_error("--pvki", "must be one digit, 0 to 9, not '" + o->pvki + "'");
            const int pvki = o->pvki[0] - '0';
            if (pvki == 0 || pvki > 6) warn("--pvki " + o->pvki + ": Visa assigns PVKI 1 to 6 (0 means no PVV)");
            secret_text pin;
            read_secret_text(o->pin, "--pin", "PIN: ", pin);
            digits(pin.text, "pin", 4, 12);
            secret key;
            read_key(o->key, "--key", "PVK (hex): ", pvk_lengths, key);
            warn_key(key, "--key");
            recipe_error error{};
            char pvv[5] = {};
            check(recipe_pvv(library(), key.bytes, key.length, o->pan.c_str(), pvki, pin.text.c_str(), pvv, &error), error,
                  card_names);
            result r;
            r.value = pvv;
            r.add("pvki", pvki);
            print(ctx, "pvv", r);
            return ok;
        });
    });
}

// ibm3624 offset (from the PIN) and ibm3624 pin (from the offset): one shape, the digits given differ.
void add_ibm3624_command(CLI::App& group, context& ctx, bool offset) {
    struct options {
        std::string key, digits, validation_data, decimalization = RECIPE_DECIMALIZATION_DEFAULT, pad = "F";
    };
    auto o = std::make_shared<options>();
    auto* cmd = group.add_subcommand(offset ? "offset" : "pin",
                                     offset ? "The offset of a customer PIN from the natural PIN"
                                            : "The customer PIN from its offset (as many digits as the offset)");
    cmd->add_option("--key", o->key, pvk_help);
    if (offset)
        cmd->add_option("--pin", o->digits, pin_help);
    else
        cmd->add_option("--offset", o->digits, "4 to 12 decimal digits")->required();
    cmd->add_option("--validation-data", o->validation_data, "1 to 16 hex digits (often PAN digits), padded on the right "
                                                             "with --pad")->required();
    cmd->add_option("--decimalization", o->decimalization, "16 decimal digits, the digit of each nibble 0 to F "
                                                           "(default 0123456789012345)");
    cmd->add_option("--pad", o->pad, "the hex digit that pads the validation data to 16 (default F)");
    cmd->callback([o, &ctx, offset] {
        set_action([o, &ctx, offset] {
            const char* argument = offset ? "--pin" : "--offset";
            digits(o->decimalization, "decimalization", 16, 16);
            std::string missing;
            for (char d = '0'; d <= '9'; ++d)
                if (o->decimalization.find(d) == std::string::npos) missing += d;
            if (!missing.empty())
                warn("--decimalization has no digit " + missing + ": natural PINs never use " +
                     (missing.size() > 1 ? "them" : "it") + ", and tables made so let offsets tell PINs (a table "
                     "attack); HSMs can be set to refuse them");
            if (o->pad.size() != 1) throw argument_error("--pad", "must be one hex digit, not '" + o->pad + "'");
            secret_text given;
            if (offset)
                read_secret_text(o->digits, argument, "PIN: ", given);
            else
                given.text = o->digits;
            digits(given.text, offset ? "pin" : "offset", 4, 12);
            secret key;
            read_key(o->key, "--key", "PVK (hex): ", pvk_lengths, key);
            warn_key(key, "--key");
            recipe_error error{};
            char out[13] = {};
            const auto run = offset ? recipe_ibm3624_offset : recipe_ibm3624_pin;
            check(run(library(), key.bytes, key.length, o->validation_data.c_str(), o->pad[0], o->decimalization.c_str(),
                      given.text.c_str(), out, &error),
                  error, card_names);
            result r;
            r.value = out;
            wipe(out, sizeof out);
            print(ctx, offset ? "ibm3624 offset" : "ibm3624 pin", r);
            wipe(r.value);
            return ok;
        });
    });
}

const registration card_commands{60, [](CLI::App& app, context& ctx) {
                                     add_cvv(app, ctx);
                                     add_pvv(app, ctx);
                                     auto* ibm = app.add_subcommand("ibm3624", "IBM 3624 PIN offsets (natural PIN from "
                                                                               "the validation data under the PVK)");
                                     add_ibm3624_command(*ibm, ctx, true);
                                     add_ibm3624_command(*ibm, ctx, false);
                                 }};

}  // namespace
}  // namespace tool
