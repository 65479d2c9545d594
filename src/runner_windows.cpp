// The Windows runner: see runner.h.
#include "runner.h"
