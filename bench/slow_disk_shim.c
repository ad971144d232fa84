// Preloaded into the real program by bench/slow_disk.sh: every fdatasync and fsync takes
// SLOW_DISK_MS milliseconds more (a slow or busy disk), then does its work.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void slow(void) {
    const char* text = getenv("SLOW_DISK_MS");
    const long ms = text != NULL ? atol(text) : 0;
    if (ms <= 0) return;
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

#define SLOW_CALL(name)                                                 \
    int name(int fd) {                                                  \
        static int (*real)(int);                                        \
        if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, #name); \
        slow();                                                         \
        return real(fd);                                                \
    }

SLOW_CALL(fdatasync)
SLOW_CALL(fsync)
