/* linked.h - the table of operations for a program linked against the library (-ltalvern). */
#ifndef TALVERN_RECIPE_LINKED_H
#define TALVERN_RECIPE_LINKED_H

#include "recipe.h"

static inline struct talvern talvern_linked(void) {
    struct talvern t = {desinit, des3init, ecbencode, cbcencode, ecb3encode, cbc3encode,
                        ecbdecode, cbcdecode, ecb3decode, cbc3decode, NULL};
    return t;
}

#endif
