// The POSIX runner: see runner.h.
#include "runner.h"
