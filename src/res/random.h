#pragma once
// The shared pseudo-random generator. Every random choice of the system draws from it, and
// the packed data file's scrambling depends on its exact sequence:
//   state = state * 214013 + 2531011 (mod 2^32), a draw is bits 16 to 30 of the new state.
#include <cstdint>

// Sets the generator's state (the state at program start is 1).
void random_seed(uint32_t state);

// Advances the generator and returns the next draw, 0 to 32767.
int32_t random_next();

// The current state, so that tests and tools can save and restore it.
uint32_t random_state();
