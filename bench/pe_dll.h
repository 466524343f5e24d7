// A 32-bit Windows build of the library (talvern.dll from the mingw32, mingw32-stdcall or clang-cl32
// preset) mapped into this i386 Linux process by the project's own PE loader (tests/windows/peload), so
// that the benchmark and talvern_cycles time the DLL's code beside the shared object's in one process.
//
// A DLL is built __cdecl (the caller removes the arguments) or __stdcall (the callee removes them). The
// convention is read off the DLL itself: one call of desinit, whose one pointer argument a __stdcall
// callee removes with `ret 4`, through a stub that notes the stack pointer before and after. The ten
// exports are then called only through function pointers of that convention.
#pragma once

#if defined(__i386__)

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

extern "C" {
#include "pe_loader.h"
}

namespace pe_dll {

template <class Init, class Ecb, class Cbc>
struct Exports {
    Init desinit, des3init;
    Ecb ecbencode, ecbdecode, ecb3encode, ecb3decode;
    Cbc cbcencode, cbcdecode, cbc3encode, cbc3decode;
};
using Cdecl = Exports<std::int32_t(__attribute__((cdecl))*)(const unsigned char*),
                      std::int32_t(__attribute__((cdecl))*)(unsigned char*, const unsigned char*),
                      std::int32_t(__attribute__((cdecl))*)(const unsigned char*, unsigned char*, const unsigned char*)>;
using Stdcall =
    Exports<std::int32_t(__attribute__((stdcall))*)(const unsigned char*),
            std::int32_t(__attribute__((stdcall))*)(unsigned char*, const unsigned char*),
            std::int32_t(__attribute__((stdcall))*)(const unsigned char*, unsigned char*, const unsigned char*)>;

// Bytes of arguments that fn(arg) removed from the stack: 0 for __cdecl, 4 for __stdcall. The stub
// pushes the argument itself and puts the stack pointer back from esi (kept by both conventions) whatever
// the callee did, so a wrong guess costs nothing.
inline int removed_by_callee(void* fn, const void* arg) {
    int removed;
    __asm__ volatile(
        "mov %%esp, %%esi\n\t"
        "push %2\n\t"
        "call *%1\n\t"
        "mov %%esp, %0\n\t"
        "sub %%esi, %0\n\t"
        "add $4, %0\n\t"
        "mov %%esi, %%esp"
        : "=a"(removed)
        : "r"(fn), "g"(arg)
        : "ecx", "edx", "esi", "memory", "cc");
    return removed;
}

struct Dll {
    pe_image image{};
    bool stdcall = false;
    Cdecl cdecl_exports{};
    Stdcall stdcall_exports{};
};

// Maps the DLL at path and finds its ten exports by name; false with a message on stderr if the file is
// missing, the loader refuses it, an export is missing or the convention is neither of the two.
inline bool load(Dll& dll, const char* path, const unsigned char key[8]) {
    if (pe_load_file(&dll.image, path) != 0) {
        std::fprintf(stderr, "left out: %s (%s)\n", path, dll.image.error);
        return false;
    }
    void* found[10];
    static const char* const names[10] = {"desinit",   "des3init",  "ecbencode",  "ecbdecode",  "ecb3encode",
                                          "ecb3decode", "cbcencode", "cbcdecode", "cbc3encode", "cbc3decode"};
    for (int i = 0; i < 10; ++i) {
        found[i] = pe_export_by_name(&dll.image, names[i]);
        if (!found[i]) {
            std::fprintf(stderr, "left out: %s (no export %s)\n", path, names[i]);
            pe_unload(&dll.image);
            return false;
        }
    }
    const int removed = removed_by_callee(found[0], key);
    if (removed != 0 && removed != 4) {
        std::fprintf(stderr, "left out: %s (desinit removed %d bytes of arguments: neither __cdecl nor __stdcall)\n",
                     path, removed);
        pe_unload(&dll.image);
        return false;
    }
    dll.stdcall = removed == 4;
    auto fill = [&](auto& e) {
        using E = std::remove_reference_t<decltype(e)>;
        e.desinit = reinterpret_cast<decltype(E::desinit)>(found[0]);
        e.des3init = reinterpret_cast<decltype(E::des3init)>(found[1]);
        e.ecbencode = reinterpret_cast<decltype(E::ecbencode)>(found[2]);
        e.ecbdecode = reinterpret_cast<decltype(E::ecbdecode)>(found[3]);
        e.ecb3encode = reinterpret_cast<decltype(E::ecb3encode)>(found[4]);
        e.ecb3decode = reinterpret_cast<decltype(E::ecb3decode)>(found[5]);
        e.cbcencode = reinterpret_cast<decltype(E::cbcencode)>(found[6]);
        e.cbcdecode = reinterpret_cast<decltype(E::cbcdecode)>(found[7]);
        e.cbc3encode = reinterpret_cast<decltype(E::cbc3encode)>(found[8]);
        e.cbc3decode = reinterpret_cast<decltype(E::cbc3decode)>(found[9]);
    };
    if (dll.stdcall)
        fill(dll.stdcall_exports);
    else
        fill(dll.cdecl_exports);
    return true;
}

// Calls f with the DLL's exports, typed for its convention.
template <class F>
decltype(auto) with_exports(const Dll& dll, F f) {
    return dll.stdcall ? f(dll.stdcall_exports) : f(dll.cdecl_exports);
}

}  // namespace pe_dll

#endif
