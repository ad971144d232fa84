// Included first into every shared test file built for Windows (-include): the few POSIX calls
// the tests use to set up their case, made of the C runtime's own.
#pragma once

#include <stdlib.h>

#ifdef _WIN32
// _putenv_s sets the process's environment too, where the program reads it (in UTF-16).
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
// An empty value removes the variable.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
#endif
