// A function of a library opened with dlopen, by name, for the measuring programs that load a build of
// the library at run time; a missing name ends the program.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

template <class T>
T symbol(void* h, const char* name) {
    void* p = dlsym(h, name);
    if (!p) {
        std::fprintf(stderr, "%s: not found\n", name);
        std::exit(1);
    }
    return reinterpret_cast<T>(p);
}
