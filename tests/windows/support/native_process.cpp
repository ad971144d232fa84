// The system's own headers, kept out of the framework's (see platform/win32/native.h).
#include <windows.h>

#include "tests/windows/support/win32_process.h"

namespace quorvel::test {

int openHandleCount() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
    return static_cast<int>(count);
}

}  // namespace quorvel::test
