// tool.h - what every command of the talvern tool shares: the table of commands, the key sources
// (literal hex, @FILE, -, env:NAME, a prompt without echo), argument errors, storage that is wiped after
// use, and the result as text or JSON. The computation itself is the recipes' (tool/recipes/*.h).
#ifndef TALVERN_TOOL_H
#define TALVERN_TOOL_H

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

extern "C" {
#include "recipes/recipe.h"
}

namespace tool {

// Exit statuses: a check that ran and failed (parity, a PIN block's fill) is 1; a wrong argument is 2,
// reported before anything is computed; 3 when the system fails (a read error, no random source).
enum status { ok = 0, check_failed = 1, bad_input = 2, system_failed = 3 };

// A wrong argument: the name the user typed (--key, KEY, --format) and what it must be.
struct argument_error : std::runtime_error {
    std::string argument;
    argument_error(std::string name, const std::string& reason) : std::runtime_error(reason), argument(std::move(name)) {}
};
// A check that ran and did not hold: status 1, the message on standard error, no result.
struct check_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Zeroes memory in a way the optimiser may not drop (the buffer is not read again afterwards).
void wipe(void* data, std::size_t length);
inline void wipe(std::string& text) {
    wipe(text.data(), text.capacity());
    text.clear();
}

// Bytes that hold a secret (a key, a component, a PIN, a clear PIN block): a fixed buffer, never moved
// or reallocated, cleared when it goes out of scope.
struct secret {
    unsigned char bytes[24] = {};
    std::size_t length = 0;
    secret() = default;
    secret(const secret&) = delete;
    secret& operator=(const secret&) = delete;
    ~secret() { wipe(bytes, sizeof bytes); }
};

// Text that holds a secret (the hex of a key as read, a PIN): cleared when it goes out of scope.
struct secret_text {
    std::string text;
    secret_text() { text.reserve(256); }  // one buffer for any line a person types, so no copy is left behind
    secret_text(const secret_text&) = delete;
    secret_text& operator=(const secret_text&) = delete;
    ~secret_text() { wipe(text); }
};

// Turns a recipe's result into the tool's: RECIPE_BAD_INPUT throws argument_error with the recipe's
// argument name mapped to the option the user typed ({"key", "--key"}, ...; unmapped names stay as they
// are), RECIPE_CHECK_FAILED throws check_error. Returns the status for RECIPE_OK.
using name_map = std::initializer_list<std::pair<const char*, const char*>>;
int check(int status, const recipe_error& error, name_map names = {});

// The table of operations of the library linked in.
const talvern* library();

// Where a secret comes from: literal hex (with one line on standard error that it is visible in the
// process list and the shell history), "@FILE" (the first line of a file), "-" (one line of standard
// input), "env:NAME", "prompt" (the terminal, without echo). Left out (empty) on a terminal it is
// prompted for; left out elsewhere it is an error naming the argument.
void read_secret_text(const std::string& source, const std::string& argument, const std::string& prompt,
                      secret_text& out);
// The same, parsed as hex of one of the lengths given (a zero ends the list).
void read_key(const std::string& source, const std::string& argument, const std::string& prompt,
              const std::size_t* lengths, secret& out);

// Hex from the command line (not a secret): one of the lengths given, or any length up to capacity when
// lengths is null; spaces allowed.
std::vector<unsigned char> parse_hex(const std::string& text, const std::string& argument, const std::size_t* lengths,
                                     std::size_t capacity);
std::string to_hex(const unsigned char* bytes, std::size_t length);

// The terminal: whether standard input / standard error is one; reading a line without echo.
bool stdin_is_terminal();
bool stderr_is_terminal();
bool stdout_is_terminal();
// No core file from this process: one written on a crash or a Ctrl-\ would hold the keys it had read.
void no_core_dumps();
bool read_line_no_echo(const std::string& prompt, std::string& line);
// count bytes from the operating system's random source (getrandom or /dev/urandom; BCryptGenRandom).
void random_bytes(unsigned char* out, std::size_t count);

// One line on standard error, prefixed "talvern: warning: ".
void warn(const std::string& message);
// The warnings every command that takes a key gives: a 16- or 24-byte key that is single DES, weak and
// semi-weak keys (from the screening of the key's installation).
void warn_key(const secret& key, const std::string& argument);

// A command's result: the first line (hex, or the PIN's digits), then named values, one a line
// ("kcv 08D7B4"), or all of it as one JSON object with --json.
struct result {
    std::string value;
    std::vector<std::pair<std::string, nlohmann::json>> fields;
    void add(std::string name, nlohmann::json field) { fields.emplace_back(std::move(name), std::move(field)); }
};

// What a command's action sees: whether --json was asked for.
struct context {
    bool json = false;
};
void print(const context& ctx, const std::string& command, const result& r);

// The table of commands: each command group's file holds one registration, which adds its subcommands
// to the application; order places it in `talvern --help`. A command's action runs after the whole
// command line is parsed and returns the exit status.
struct registration {
    using add_fn = void (*)(CLI::App& app, context& ctx);
    registration(int order, add_fn add);
};
void add_commands(CLI::App& app, context& ctx);

// Runs a command's action, catching nothing: main maps the exceptions to statuses.
using action = std::function<int()>;
void set_action(action a);

}  // namespace tool

#endif
