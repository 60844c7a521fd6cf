// The shared pseudo-random generator: the linear congruential sequence that the packed data
// file's scrambling is defined by, so its constants must never change.
#include "res/random.h"

static uint32_t randomState = 1;

void random_seed(uint32_t state) {
    randomState = state;
}

int32_t random_next() {
    randomState = randomState * 214013u + 2531011u;   // unsigned: wraps modulo 2^32
    return int32_t((randomState >> 16) & 0x7fff);
}

uint32_t random_state() {
    return randomState;
}
