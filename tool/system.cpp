// system.cpp - what the tool asks of the operating system: whether a stream is a terminal, a line read
// without echo (termios; the console mode on Windows), and the system's random source.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tool.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <bcrypt.h>
#else
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif
#endif

namespace tool {

namespace {
// Reads one line of standard input into line, a character at a time, into its own buffer.
bool read_stdin_line(std::string& line) {
    line.clear();
    bool any = false;
    for (int c; (c = std::getchar()) != EOF;) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}
}  // namespace

#ifdef _WIN32

bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }
bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }
void no_core_dumps() {}  // Windows writes no core file unless a debugger or WER is set up to

bool read_line_no_echo(const std::string& prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const bool any = read_stdin_line(line);
    if (console) SetConsoleMode(in, mode);
    std::cerr << '\n';
    return any;
}

void random_bytes(unsigned char* out, std::size_t count) {
    if (BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error("the system's random source (BCryptGenRandom) failed");
}

#else

bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

void no_core_dumps() {
    struct rlimit none {};
    setrlimit(RLIMIT_CORE, &none);  // soft and hard: nothing the process does later raises it again
}

namespace {
// The terminal's settings while echo is off, put back if a signal ends the program at the prompt.
struct termios saved_terminal;
volatile std::sig_atomic_t echo_off = 0;
extern "C" void restore_terminal(int signal) {
    if (echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
}  // namespace

bool read_line_no_echo(const std::string& prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    const bool terminal = tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
    if (terminal) {
        struct termios quiet = saved_terminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        std::signal(SIGINT, restore_terminal);
        std::signal(SIGQUIT, restore_terminal);  // Ctrl-\ at the prompt
        std::signal(SIGTERM, restore_terminal);
        std::signal(SIGHUP, restore_terminal);
        echo_off = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool any = read_stdin_line(line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        echo_off = 0;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    std::cerr << '\n';
    return any;
}

void random_bytes(unsigned char* out, std::size_t count) {
    std::size_t done = 0;
#if defined(__linux__)
    while (done < count) {
        const ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // ENOSYS on an old kernel: /dev/urandom below
        done += static_cast<std::size_t>(n);
    }
#endif
    if (done < count) {
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && done < count) {
            const ssize_t n = read(fd, out + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (fd >= 0) close(fd);
    }
    if (done < count) throw std::runtime_error("the system's random source (getrandom, /dev/urandom) failed");
}

#endif

}  // namespace tool
