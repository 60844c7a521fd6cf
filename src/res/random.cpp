// The shared pseudo-random generator: the linear congruential sequence that the packed data
// file's scrambling is defined by, so its constants (in random.h) must never change.
#include "res/random.h"

uint32_t randomState = 1;

void random_seed(uint32_t state) {
    randomState = state;
}

uint32_t random_state() {
    return randomState;
}
