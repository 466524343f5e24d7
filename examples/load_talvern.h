/* load_talvern.h - loads the library by file name at run time, as legacy applications do, and resolves
 * its ten operations: dlopen and dlsym by name on POSIX, LoadLibrary and GetProcAddress by export
 * ordinal on Windows, into the table of operations the recipes take (tool/recipes/recipe.h). Shared by
 * the example programs; the types and ordinals come from talvern.h.
 *
 *   struct talvern ops;
 *   if (!talvern_load(argv[1], &ops)) return 1;    (prints why on stderr)
 *   ...
 *   talvern_unload(&ops);
 */
#ifndef LOAD_TALVERN_H
#define LOAD_TALVERN_H

#include <stdio.h>

#include "recipe.h" /* struct talvern, the table of the ten operations */

#if defined(_WIN32)
#include <windows.h>

/* FARPROC does not convert to another function pointer type without a warning: go through a plain one. */
#define TALVERN_RESOLVE(ops, field, NAME) \
    ((ops)->field = (talvern_##field##_fn)(void (*)(void))GetProcAddress( \
         (HMODULE)(ops)->library, MAKEINTRESOURCEA(TALVERN_ORDINAL_##NAME)))

static inline int talvern_open(const char* path, struct talvern* ops) {
    ops->library = (void*)LoadLibraryA(path);
    if (!ops->library) fprintf(stderr, "cannot load %s: error %lu\n", path, (unsigned long)GetLastError());
    return ops->library != NULL;
}

static inline void talvern_unload(struct talvern* ops) { FreeLibrary((HMODULE)ops->library); }
#else
#include <dlfcn.h>

#define TALVERN_RESOLVE(ops, field, NAME) \
    ((ops)->field = (talvern_##field##_fn)dlsym((ops)->library, #field))

static inline int talvern_open(const char* path, struct talvern* ops) {
    ops->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!ops->library) fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return ops->library != NULL;
}

static inline void talvern_unload(struct talvern* ops) { dlclose(ops->library); }
#endif

/* Returns 1 with every operation resolved, 0 (after saying why) otherwise. */
static inline int talvern_load(const char* path, struct talvern* ops) {
    if (!talvern_open(path, ops)) return 0;
    int all = TALVERN_RESOLVE(ops, desinit, DESINIT) != NULL;
    all &= TALVERN_RESOLVE(ops, des3init, DES3INIT) != NULL;
    all &= TALVERN_RESOLVE(ops, ecbencode, ECBENCODE) != NULL;
    all &= TALVERN_RESOLVE(ops, cbcencode, CBCENCODE) != NULL;
    all &= TALVERN_RESOLVE(ops, ecb3encode, ECB3ENCODE) != NULL;
    all &= TALVERN_RESOLVE(ops, cbc3encode, CBC3ENCODE) != NULL;
    all &= TALVERN_RESOLVE(ops, ecbdecode, ECBDECODE) != NULL;
    all &= TALVERN_RESOLVE(ops, cbcdecode, CBCDECODE) != NULL;
    all &= TALVERN_RESOLVE(ops, ecb3decode, ECB3DECODE) != NULL;
    all &= TALVERN_RESOLVE(ops, cbc3decode, CBC3DECODE) != NULL;
    if (!all) {
        fprintf(stderr, "%s lacks some of the ten DES/TDEA operations\n", path);
        talvern_unload(ops);
    }
    return all;
}

#endif /* LOAD_TALVERN_H */
