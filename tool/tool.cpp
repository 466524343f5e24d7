// tool.cpp - the shared parts of the talvern tool: key sources, hex arguments, warnings, results as text
// or JSON, and the table of commands.
#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

extern "C" {
#include "recipes/hex.h"
#include "recipes/keys.h"
#include "recipes/linked.h"
}

namespace tool {

void wipe(void* data, std::size_t length) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (length--) *p++ = 0;
}

int check(int status, const recipe_error& error, name_map names) {
    if (status == RECIPE_OK) return status;
    std::string argument = error.argument ? error.argument : "";
    for (const auto& [from, to] : names)
        if (argument == from) argument = to;
    if (status == RECIPE_CHECK_FAILED) throw check_error(argument.empty() ? error.reason : argument + ": " + error.reason);
    throw argument_error(argument, error.reason);
}

const talvern* library() {
    static const talvern t = talvern_linked();
    return &t;
}

void warn(const std::string& message) { std::cerr << "talvern: warning: " << message << '\n'; }

namespace {

// Strips a line's end (\n, \r\n) and the spaces around it.
void trim(std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    std::size_t begin = 0;
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    // In place, so that the secret stays in the one buffer it was read into.
    std::memmove(line.data(), line.data() + begin, end - begin);
    wipe(line.data() + (end - begin), line.size() - (end - begin));
    line.resize(end - begin);
}

// The longest line taken as a secret: far more than any key, PIN or key block, and a bound on the memory
// a wrong file (an image, a database) or an endless pipe can take.
constexpr std::size_t longest_line = 64 * 1024;

// One line from a stream into out's own buffer, a character at a time (getline into a fresh string would
// leave copies of the secret behind as the string grows). Reserved once, so that it never grows.
bool read_line(std::istream& in, std::string& out, const std::string& argument, const std::string& where) {
    out.clear();
    out.reserve(longest_line);
    char c;
    bool any = false;
    while (in.get(c)) {
        any = true;
        if (c == '\n') break;
        if (out.size() == longest_line)
            throw argument_error(argument, where + " has a line longer than " + std::to_string(longest_line) +
                                               " characters: not a key, PIN or key block");
        out.push_back(c);
    }
    return any;
}

// A byte order mark at the start of a file's text: UTF-8's (Notepad writes it) is dropped; UTF-16's
// (Windows PowerShell's > and Out-File write it) is refused for what it is, not as a byte that is no digit.
void byte_order_mark(std::string& line, const std::string& argument, const std::string& where) {
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) {
        std::memmove(line.data(), line.data() + 3, line.size() - 3);
        wipe(line.data() + line.size() - 3, 3);
        line.resize(line.size() - 3);
    } else if (line.rfind("\xFF\xFE", 0) == 0 || line.rfind("\xFE\xFF", 0) == 0) {
        throw argument_error(argument, where + " is UTF-16 text (as PowerShell's > writes it): save it as ASCII or "
                                               "UTF-8, e.g. with Set-Content -Encoding ascii");
    }
}

}  // namespace

void read_secret_text(const std::string& source, const std::string& argument, const std::string& prompt,
                      secret_text& out) {
    std::string& line = out.text;
    const std::string ways = "give it as @FILE, -, env:NAME or hex, or run on a terminal to be prompted";
    if (source.empty() || source == "prompt") {
        if (!stdin_is_terminal())
            throw argument_error(argument, source.empty() ? "is required (standard input is not a terminal to prompt on): " + ways
                                                          : "prompt: standard input is not a terminal");
        if (!read_line_no_echo(prompt, line)) throw argument_error(argument, "nothing was typed at the prompt");
    } else if (source == "-") {
        if (!read_line(std::cin, line, argument, "standard input")) throw argument_error(argument, "-: no line on standard input");
        byte_order_mark(line, argument, "standard input");
    } else if (source[0] == '@') {
        const std::string path = source.substr(1);
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored))
            throw argument_error(argument, "'" + path + "' is a directory, not a file with the hex in it");
        std::ifstream file(path, std::ios::binary);
        if (!file) throw argument_error(argument, "cannot read the file '" + path + "': " + std::strerror(errno));
        if (!read_line(file, line, argument, "the file '" + path + "'")) throw argument_error(argument, "the file '" + path + "' is empty");
        byte_order_mark(line, argument, "the file '" + path + "'");
    } else if (source.rfind("env:", 0) == 0) {
        const std::string name = source.substr(4);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (!value) throw argument_error(argument, "the environment variable '" + name + "' is not set");
        line.assign(value);
    } else {
        warn(argument + " given on the command line is visible in the process list and the shell history; "
                        "@FILE, -, env:NAME or a prompt keep it out");
        line.assign(source);
    }
    trim(line);
}

void read_key(const std::string& source, const std::string& argument, const std::string& prompt,
              const std::size_t* lengths, secret& out) {
    secret_text text;
    read_secret_text(source, argument, prompt, text);
    recipe_error error{};
    check(recipe_from_hex_sized(text.text.c_str(), argument.c_str(), out.bytes, lengths, &out.length, &error), error);
}

std::vector<unsigned char> parse_hex(const std::string& text, const std::string& argument, const std::size_t* lengths,
                                     std::size_t capacity) {
    std::vector<unsigned char> bytes(std::max<std::size_t>(capacity, 24) + 1);
    std::size_t length = 0;
    recipe_error error{};
    if (lengths)
        check(recipe_from_hex_sized(text.c_str(), argument.c_str(), bytes.data(), lengths, &length, &error), error);
    else
        check(recipe_from_hex(text.c_str(), argument.c_str(), bytes.data(), capacity, &length, &error), error);
    bytes.resize(length);
    return bytes;
}

std::string to_hex(const unsigned char* bytes, std::size_t length) {
    std::string text(2 * length + 1, '\0');
    recipe_to_hex(bytes, length, text.data());
    text.resize(2 * length);
    return text;
}

void warn_key(const secret& key, const std::string& argument) {
    if (key.length > 8 && recipe_key_is_single_des(key.bytes, key.length))
        warn(argument + (key.length == 16 ? " has K1 = K2" : " has K1 = K2 or K2 = K3") +
             ": as TDEA it is single DES (56 bits)");
    const int screen = recipe_key_install(library(), key.bytes, key.length);
    if (screen > 0 && (screen & KEY_WEAK)) warn(argument + " is a DES weak key (SP 800-67): encrypting twice decrypts");
    if (screen > 0 && (screen & KEY_SEMIWEAK)) warn(argument + " is a DES semi-weak key (SP 800-67)");
}

void print(const context& ctx, const std::string& command, const result& r) {
    if (ctx.json) {
        nlohmann::ordered_json object;
        object["command"] = command;
        object["result"] = r.value;
        for (const auto& [name, field] : r.fields) object[name] = field;
        std::cout << object.dump() << '\n';
        return;
    }
    std::cout << r.value << '\n';
    for (const auto& [name, field] : r.fields) {
        std::cout << name;
        if (field.is_array())
            for (const auto& item : field) std::cout << ' ' << (item.is_string() ? item.get<std::string>() : item.dump());
        else
            std::cout << ' ' << (field.is_string() ? field.get<std::string>() : field.dump());
        std::cout << '\n';
    }
}

namespace {
struct entry {
    int order;
    registration::add_fn add;
};
std::vector<entry>& registrations() {
    static std::vector<entry> list;
    return list;
}
}  // namespace

registration::registration(int order, add_fn add) { registrations().push_back({order, add}); }

void add_commands(CLI::App& app, context& ctx) {
    auto list = registrations();
    std::sort(list.begin(), list.end(), [](const entry& a, const entry& b) { return a.order < b.order; });
    for (const auto& e : list) e.add(app, ctx);
}

}  // namespace tool
