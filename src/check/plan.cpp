// What raycases-check works on: see plan.h.
#include "check/plan.h"

#include <cstdio>

const char *const ROLES[] = {"right", "wrong", "time-limit-exceeded", "run-time-error", "rejected"};

const char *case_path(const check_plan &plan, size_t c)
{
    static char paths[2][PATH];  // two, for a message that names two cases
    static int next;
    char *path = paths[next];
    next = 1 - next;
    const test_case &tc = plan.cases.items[c];
    const row &r = plan.rows.items[tc.row];
    if (r.run)
        join_path(path, sizeof paths[0], "%s" SEP ".%d.in", r.name, tc.index);
    else
        join_path(path, sizeof paths[0], "%s", r.name);
    return path;
}
