/* module.c - what the WebAssembly module exports beside the ten operations: one area of its memory where
 * JavaScript puts a call's arguments and finds its results, the error of the last recipe that failed,
 * and where the stack ends, so that JavaScript can wipe it all after a call (talvern.js). */
#include <stddef.h>
#include <string.h>

#include "talvern.h"

#define EXPORT(name) __attribute__((export_name(name)))

/* Arguments and results of one call: JavaScript writes them, calls, reads, then wipes. */
static unsigned char area[1 << 17];

EXPORT("area") unsigned char* js_area(void) { return area; }
EXPORT("area_size") size_t js_area_size(void) { return sizeof area; }

/* The first byte past the stack: everything below it is stack, which no call holds between calls. */
extern unsigned char __global_base;
EXPORT("stack_end") size_t js_stack_end(void) { return (size_t)&__global_base; }
