// Drawing a run of raycases again from its seed: see draw.h.
#include "core/draw.h"

#include "core/direction.h"

// glibc's rand: an additive feedback generator over 31 words, seeded by a
// Lehmer generator and run 310 steps in.
static int glibc_next(generator &g)
{
    g.r[g.front] =
        static_cast<int32_t>(static_cast<uint32_t>(g.r[g.front]) + static_cast<uint32_t>(g.r[g.rear]));
    int result = static_cast<int>(static_cast<uint32_t>(g.r[g.front]) >> 1);
    g.front = (g.front + 1) % 31;
    g.rear = (g.rear + 1) % 31;
    return result;
}

static void glibc_seed(generator &g, unsigned seed)
{
    if (seed == 0) seed = 1;
    int32_t word = static_cast<int32_t>(seed);
    g.r[0] = word;
    for (int k = 1; k < 31; k++) {
        int32_t hi = word / 127773;
        int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        g.r[k] = word;
    }
    g.front = 3;
    g.rear = 0;
    for (int k = 0; k < 310; k++) (void)glibc_next(g);
}

// The Windows runtimes' rand: a linear congruential generator, RAND_MAX 32767.
static int windows_next(generator &g)
{
    g.state = g.state * 214013U + 2531011U;
    return static_cast<int>((g.state >> 16) & 0x7fff);
}

static int draw(generator &g)
{
    return g.windows ? windows_next(g) : glibc_next(g);
}

void seed_generator(generator &g, unsigned seed, bool windows)
{
    g = generator{};
    g.windows = windows;
    g.state = seed;
    if (!windows) glibc_seed(g, seed);
}

// Writes value (0 to 999) in decimal at text and returns the text after it.
static char *put_number(char *text, int value)
{
    if (value >= 100) *text++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *text++ = static_cast<char>('0' + value / 10 % 10);
    *text++ = static_cast<char>('0' + value % 10);
    return text;
}

static char *put_line_end(char *text, bool windows)
{
    if (windows) *text++ = '\r';
    *text++ = '\n';
    return text;
}

size_t draw_case(generator &g, char *text, int *answer)
{
    char *at = text;
    int n = draw(g) % (POINTS_MAX - POINTS_MIN + 1) + POINTS_MIN;
    at = put_number(at, OBSERVER);
    *at++ = ' ';
    at = put_number(at, OBSERVER);
    *at++ = ' ';
    at = put_line_end(put_number(at, n), g.windows);
    if (answer != nullptr) start_case();
    for (int k = 0; k < n; k++) {
        int x = draw(g) % (COORDINATE_MAX - COORDINATE_MIN + 1) + COORDINATE_MIN;
        int y = draw(g) % (COORDINATE_MAX - COORDINATE_MIN + 1) + COORDINATE_MIN;
        at = put_number(at, x);
        *at++ = ' ';
        at = put_line_end(put_number(at, y), g.windows);
        if (answer != nullptr) count_offset(x - OBSERVER, y - OBSERVER);
    }
    if (answer != nullptr) *answer = best;
    return static_cast<size_t>(at - text);
}
