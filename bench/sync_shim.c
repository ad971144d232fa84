// Preloaded into the real program by bench/window_thread.sh: the moment each fdatasync, fsync and
// rename returns (CLOCK_MONOTONIC, as the probe's), with the file it concerns, one line each in
// the file SYNC_SHIM_OUT names:
//   <call> <start ns> <end ns> <path>
// Built by the script with the system's C compiler; nothing of the program changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void note(const char* call, long long start, long long end, const char* path) {
    const char* out = getenv("SYNC_SHIM_OUT");
    if (out == NULL || *out == '\0') return;
    char line[4200];
    const int n = snprintf(line, sizeof line, "%s %lld %lld %s\n", call, start, end, path);
    if (n <= 0) return;
    pthread_mutex_lock(&lock);
    const int fd = open(out, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        (void)ignored;
        close(fd);
    }
    pthread_mutex_unlock(&lock);
}

static void fd_path(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? (size_t)n : 0] = '\0';
}

#define SYNC_CALL(name)                                            \
    int name(int fd) {                                             \
        static int (*real)(int);                                   \
        if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, #name); \
        const long long start = now_ns();                          \
        const int result = real(fd);                               \
        const long long end = now_ns();                            \
        char path[4096];                                           \
        fd_path(fd, path, sizeof path);                            \
        note(#name, start, end, path);                             \
        return result;                                             \
    }

SYNC_CALL(fdatasync)
SYNC_CALL(fsync)

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const long long start = now_ns();
    const int result = real(from, to);
    note("rename", start, now_ns(), to);
    return result;
}
