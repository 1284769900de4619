// Checks, before a printf-style format is applied, that the format and every text argument it names
// can be read, so that a bad argument is reported instead of faulting the process. Used by the LNQ
// print calls.
#pragma once

#include <cstdarg>

// True when the format text is readable (NUL-terminated within 64 KiB).
bool LnqFormatReadable(const char* format);
// True when every pointer argument the format reads (%s, %ls, %S) is readable up to its end (or its
// precision). A %n conversion counts as bad: the print calls never write through their arguments.
// `args` is consumed; pass a copy.
bool LnqFormatArgumentsReadable(const char* format, va_list args);
