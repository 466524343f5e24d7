/* module.c - what the WebAssembly module exports beside the ten operations: one area of its memory where
 * JavaScript puts a call's arguments and finds its results, the error of the last recipe that failed,
 * and wiping. The module imports nothing; JavaScript sees the area through the exported memory. */
#include <stddef.h>
#include <string.h>

#include "talvern.h"

#define EXPORT(name) __attribute__((export_name(name)))

/* Arguments and results of one call: JavaScript writes them, calls, reads, then wipes. */
static unsigned char area[1 << 17];

EXPORT("area") unsigned char* js_area(void) { return area; }
EXPORT("area_size") size_t js_area_size(void) { return sizeof area; }

/* Zeroes n bytes in a way the compiler keeps: the stores go through a volatile pointer. */
static void wipe(void* p, size_t n) {
    volatile unsigned char* v = (volatile unsigned char*)p;
    while (n--) *v++ = 0;
}

/* After each recipe: the area and the recipes' buffers (keys, PINs, results) and the key state, replaced by the schedules of an
 * all-zero key. The stack (below the data, wasm-ld's --stack-first) JavaScript zeroes itself. */
void js_wipe_recipes(void);

EXPORT("wipe") void js_wipe(void) {
    static const unsigned char zero[24];
    wipe(area, sizeof area);
    js_wipe_recipes();
    des3init(zero);
}

/* The first byte past the stack: everything below it is stack, which no call holds between calls. */
extern unsigned char __global_base;
EXPORT("stack_end") size_t js_stack_end(void) { return (size_t)&__global_base; }
