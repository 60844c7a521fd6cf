#pragma once
// The shared pseudo-random generator. Every random choice of the system draws from it, and
// the packed data file's scrambling depends on its exact sequence:
//   state = state * 214013 + 2531011 (mod 2^32), a draw is bits 16 to 30 of the new state.
#include <cstdint>

// The generator's state, 1 at program start; changed only by the functions of this header.
extern uint32_t randomState;

// Sets the generator's state.
void random_seed(uint32_t state);

// Advances the generator and returns the next draw, 0 to 32767. Inline: the overlay takes a
// draw per pixel and the sprites one per spark coordinate.
inline int32_t random_next() {
    randomState = randomState * 214013u + 2531011u;   // unsigned: wraps modulo 2^32
    return int32_t((randomState >> 16) & 0x7fff);
}

// The current state, so that tests and tools can save and restore it.
uint32_t random_state();
