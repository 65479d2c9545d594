// A case as raycases writes it: a first line "X0 Y0 N", the observer and the
// point count, then N lines "X Y", numbers in decimal one space apart, every
// line ended by LF (CR LF from raycases.exe). Its bounds are here alone:
// raycases and the drawing of runs draw within them, the reader checks them,
// and the build writes them into the kattis input validator (validate.py.in).
#pragma once

constexpr int OBSERVER = 0;  // X0 and Y0
constexpr int POINTS_MIN = 50;
constexpr int POINTS_MAX = 100;
constexpr int COORDINATE_MIN = 1;
constexpr int COORDINATE_MAX = 100;

// The largest input file: "0 0 100" and 100 lines "100 100", each with CR LF.
enum { CASE_MAX = 9 + POINTS_MAX * 9 };
