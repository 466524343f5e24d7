// main.cpp - talvern, a calculator for the payment recipes built on the library's ten operations: parses
// the command line (the commands come from the table in tool.h), runs the chosen command, and maps what
// went wrong to the exit status: 2 for a wrong argument (before anything is computed), 1 for a check that
// failed, 3 when the system failed (a read error, no random source).
#include <iostream>
#include <optional>

#include "tool.h"

namespace tool {
namespace {
std::optional<action> chosen;
}
void set_action(action a) { chosen = std::move(a); }
}  // namespace tool

int main(int argc, char** argv) {
    tool::no_core_dumps();
    CLI::App app{"talvern: key check values, parity, key components, DES/TDEA encryption, ISO 9564 PIN blocks, "
                 "ISO/IEC 9797-1 MACs and DUKPT keys, computed with the TALVERN library.\n"
                 "KEY arguments take hex, @FILE, -, env:NAME or prompt; a key left out on a terminal is prompted for.",
                 "talvern"};
    tool::context ctx;
    app.add_flag("--json", ctx.json, "Print the result as one JSON object");
    app.fallthrough();  // --json after the command's own arguments
    tool::add_commands(app, ctx);

    try {
        app.parse(argc, argv);
        if (!tool::chosen) {  // no command, or a group without one of its commands ("talvern pin")
            const CLI::App* group = &app;
            for (auto subs = group->get_subcommands(); !subs.empty(); subs = group->get_subcommands()) group = subs.front();
            std::string names;
            for (const auto* sub : group->get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
            const auto last = names.rfind(", ");
            if (last != std::string::npos) names.replace(last, 2, " or ");
            throw tool::argument_error(group == &app ? "" : group->get_name(), "needs a command: " + names);
        }
        return (*tool::chosen)();
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError&) {
        // CLI11 would repeat the arguments, and one left over is often a key or PIN whose option was left
        // out or misspelt: name the options among them and a word where a command was wanted, no values.
        const CLI::App* deepest = &app;
        while (!deepest->get_subcommands().empty()) deepest = deepest->get_subcommands().front();
        bool command_wanted = !deepest->get_subcommands({}).empty();  // a group without its command
        std::string names;
        for (const CLI::App* level = &app; level;
             level = level->get_subcommands().empty() ? nullptr : level->get_subcommands().front())
            for (const auto& extra : level->remaining()) {
                const bool option = extra.size() > 1 && extra[0] == '-';
                if (option || command_wanted) names += " " + extra.substr(0, option ? extra.find('=') : std::string::npos);
                command_wanted = command_wanted && option;
            }
        std::cerr << "talvern: arguments not expected (their values are not repeated, as one may be a secret)"
                  << (names.empty() ? "" : ":" + names) << "\nRun with --help for more information.\n";
        return tool::bad_input;
    } catch (const CLI::ParseError& e) {
        std::cerr << "talvern: " << e.what() << "\nRun with --help for more information.\n";
        return tool::bad_input;
    } catch (const tool::argument_error& e) {
        std::cerr << "talvern: " << e.argument << (e.argument.empty() ? "" : ": ") << e.what() << '\n';
        return tool::bad_input;
    } catch (const tool::check_error& e) {
        std::cerr << "talvern: " << e.what() << '\n';
        return tool::check_failed;
    } catch (const std::exception& e) {  // the system failed us (a read error, the random source)
        std::cerr << "talvern: " << e.what() << '\n';
        return tool::system_failed;
    }
}
