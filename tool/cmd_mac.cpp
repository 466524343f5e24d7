// cmd_mac.cpp - mac: ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC, ANSI X9.9) and algorithm 3 (the retail
// MAC, ANSI X9.19), padding methods 1 to 3, over hex DATA or a file streamed in constant memory.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "tool.h"

// recipe_mac names both the state and the one-call function, which C++ warns of as one hiding the other.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
extern "C" {
#include "recipes/mac.h"
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tool {
namespace {

// Registers the mac command and computes a CBC-MAC or retail MAC over hex data or a file. Parsing
// only fills a shared options object and stores an action, which main runs once the command line
// is accepted. The action settles the message and its size first, then reads the key, begins the
// library's MAC state, feeds it whole or in chunks, and prints the leading bytes. A state that has
// begun must end in a finish or a clear. The key length lists close with 0 because they are passed
// without a count.
constexpr std::size_t any_key[] = {8, 16, 24, 0};
constexpr std::size_t retail_key[] = {16, 0};
constexpr std::size_t chunk = 1 << 16;
// Files from this size up show their progress on a terminal.
constexpr unsigned long long progress_from = 64ull << 20;

// A file's size, or -1 when it cannot be told (a pipe). The position is left at the start.
long long file_size(std::FILE* file) {
#ifdef _WIN32
    // Seeking to the end fails on a pipe, which is how the caller learns that the size is unknown.
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    const long long end = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;  // off_t of 64 bits on 32-bit systems too (_FILE_OFFSET_BITS)
    const long long end = ftello(file);
    // Without the seek back, the first read would start at the end and the MAC would cover no
    // bytes.
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
#endif
    return end;
}

// The whole file through the MAC, a chunk at a time; progress on standard error when it is a terminal
// and the file is large.
void mac_file(struct recipe_mac& mac, std::FILE* file, long long size, const std::string& path) {
    // An unknown size of -1 fails this test, so the division by size below only runs for sizes of
    // 64 MiB or more.
    const bool progress = size >= static_cast<long long>(progress_from) && stderr_is_terminal();
    std::vector<unsigned char> buffer(chunk);
    unsigned long long done = 0;
    int shown = -1;
    // fread returns 0 both at the end and on an error; the ferror test after the loop tells them
    // apart.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        recipe_mac_update(&mac, buffer.data(), n);
        done += n;
        if (progress) {
            // For a file of 64 MiB, 512 chunks of 65536 bytes give 50. A file that grows while it
            // is read can pass 100, so the printed value is capped.
            const int percent = static_cast<int>(done * 100 / static_cast<unsigned long long>(size));
            if (percent != shown) {
                std::fprintf(stderr, "\rtalvern: %s: %3d%%", path.c_str(), percent > 100 ? 100 : percent);
                shown = percent;
            }
        }
    }
    if (progress) std::fputc('\n', stderr);
    if (std::ferror(file)) throw std::runtime_error("--file: reading '" + path + "' failed");
}

void add_mac(CLI::App& app, context& ctx) {
    struct options {
        std::string key, data, file;
        int algorithm = 0, padding = 0;
        int length = 8;
    };
    // The callback and the action hold copies of this pointer, so the options outlive add_mac,
    // which returns before anything is parsed.
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand("mac", "ISO/IEC 9797-1 MAC of DATA or of a file: algorithm 1 (CBC-MAC) or 3 (retail MAC)");
    cmd->add_option("--key", o->key, "algorithm 1: 8, 16 or 24 bytes; algorithm 3: 16 bytes (K K'); hex, @FILE, -, "
                                     "env:NAME or prompt (prompted when left out on a terminal)");
    cmd->add_option("--algorithm", o->algorithm, "1 (CBC-MAC, X9.9) or 3 (retail MAC, X9.19)")->required()->check(CLI::IsMember({1, 3}));
    cmd->add_option("--padding", o->padding, "ISO/IEC 9797-1 padding method 1 (zeros), 2 (80 then zeros) or 3 (length block first)")
        ->required()
        ->check(CLI::Range(1, 3));
    cmd->add_option("--length", o->length, "bytes of the MAC to print, 1 to 8 (X9.19 MACs are often sent as 4)")
        ->check(CLI::Range(1, 8));
    auto* data_option = cmd->add_option("DATA", o->data, "the message as hex");
    auto* file_option = cmd->add_option("--file", o->file, "the message is this file's bytes, read in pieces");
    data_option->excludes(file_option);
    cmd->callback([o, &ctx] {
        set_action([o, &ctx] {
            if (o->data.empty() && o->file.empty()) throw argument_error("DATA", "give the message as hex DATA or --file FILE");
            std::vector<unsigned char> message;
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, std::fclose);
            long long size = 0;
            if (!o->file.empty()) {
                std::error_code ignored;
                // The error_code overload does not throw; if the path cannot be examined, fopen
                // below reports the reason.
                if (std::filesystem::is_directory(o->file, ignored))
                    throw argument_error("--file", "'" + o->file + "' is a directory, not the message's file");
                file.reset(std::fopen(o->file.c_str(), "rb"));
                if (!file) throw argument_error("--file", "cannot open '" + o->file + "': " + std::strerror(errno));
                size = file_size(file.get());
                // Method 3 puts the length in the first block, so it cannot be filled in after
                // streaming.
                if (size < 0 && o->padding == 3)
                    throw argument_error("--file", "padding method 3 puts the length first: it needs a file whose "
                                                   "size can be told, not a pipe");
            } else {
                // Half the digits plus one is at least the byte count, so this limit never cuts a
                // message short.
                message = parse_hex(o->data, "DATA", nullptr, o->data.size() / 2 + 1);
                size = static_cast<long long>(message.size());
            }
            secret key;
            read_key(o->key, "--key", "MAC key (hex): ", o->algorithm == 3 ? retail_key : any_key, key);
            warn_key(key, "--key");
            struct recipe_mac mac;
            recipe_error error{};
            // A known size is declared up front, which lets recipe_mac_finish notice a file that
            // shrank or grew meanwhile.
            const int begun =
                size >= 0 ? recipe_mac_begin_sized(&mac, library(), o->algorithm, o->padding, key.bytes, key.length,
                                                   static_cast<std::uint64_t>(size), &error)
                          : recipe_mac_begin(&mac, library(), o->algorithm, o->padding, key.bytes, key.length, &error);
            check(begun, error, {{"key", "--key"}, {"algorithm", "--algorithm"}, {"padding", "--padding"}});
            unsigned char out[8];
            try {
                if (file)
                    mac_file(mac, file.get(), size, o->file);
                else
                    recipe_mac_update(&mac, message.data(), message.size());
            } catch (...) {
                // A failed read leaves mac_file by exception and skips recipe_mac_finish, so the
                // state is cleared here before the error goes on to main.
                recipe_mac_clear(&mac);
                throw;
            }
            if (recipe_mac_finish(&mac, out) != RECIPE_OK)
                throw std::runtime_error("--file: '" + o->file + "' changed size while it was read");
            result r;
            // A shortened MAC is the leftmost bytes: --length 4 prints out[0] to out[3], and all 8
            // bytes are added as "full".
            r.value = to_hex(out, static_cast<std::size_t>(o->length));
            r.add("algorithm", o->algorithm);
            r.add("padding", o->padding);
            if (o->length < 8) r.add("full", to_hex(out, 8));
            print(ctx, "mac", r);
            return ok;
        });
    });
}

const registration mac_commands{40, add_mac};

}  // namespace
}  // namespace tool
