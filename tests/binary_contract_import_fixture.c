/* A library that calls out: memcpy of a length from its input, from the C library. check_elf.sh must
 * refuse it (an undefined symbol). Never run. */
#include <string.h>

int ecbencode(unsigned char out[8], const unsigned char in[8]) {
    memcpy(out, in + 1, in[0] & 7);
    return 0;
}
