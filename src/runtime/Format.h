#pragma once
// A small printf-style formatter into a CStr: flags "0", " ", "+", "-", width (digits or "*"),
// precision (for "s" only), one "h"/"l" skipped, conversions d u x X c s and "%%".

#include "runtime/Str.h"

#include <cstdarg>

// Replaces out's content with the formatted text and returns out. A null format empties out.
CStr& Format(CStr& out, const char* format, ...);
// The same with the arguments already collected (for functions that pass their own "...").
CStr& FormatV(CStr& out, const char* format, va_list args);
