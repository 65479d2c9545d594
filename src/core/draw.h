// Drawing a run of raycases again from its seed: glibc's rand and the Windows
// runtimes' rand, and the five cases that raycases writes from their draws, as
// raycases (or raycases.exe, with CR LF lines) writes them. raycases-batch
// writes runs with it, and the reader proves a run whole with it (runs.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/case_format.h"

// The C runtime's rand, seeded as raycases seeds it: glibc's (random_r of
// TYPE_3) or the Windows runtimes' (msvcrt's and the UCRT's).
struct generator {
    int32_t r[31];  // glibc's state
    int front, rear;
    uint32_t state;  // the Windows runtimes' state
    bool windows;
};

// g seeded with seed, as srand(seed) seeds the platform's rand.
void seed_generator(generator &g, unsigned seed, bool windows);

// Draws the next case from g into text (CASE_MAX bytes at least), with the
// platform's line ends, and returns its size; where answer is not null, also
// the case's answer, by the direction counter (direction.h).
size_t draw_case(generator &g, char *text, int *answer);
