// Timestamps around the display tick and the end message inside the running program, for the
// benchmark report to set beside its benchmarks. Compiled in only when the build defines
// QUORVEL_PROBE (bench/run's build); otherwise QUORVEL_PROBE_SCOPE is an empty statement.
//
// With QUORVEL_PROBE_OUT naming a file, the program writes one line per timed call at exit:
//   <what> <start, monotonic ns> <wall ns> <thread cpu ns> <process cpu ns at start>
// The process time at the start of successive ticks gives what a whole tick period costs the
// process (tick, screen update, event loop and every thread).
#pragma once

#ifdef QUORVEL_PROBE

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel::probe {

enum class Kind { Tick, Capture };

struct Record {
    Kind kind;
    long long start;
    long long wall;
    long long cpu;
    long long processCpu;
};

inline long long nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Records only when QUORVEL_PROBE_OUT names a file, so that a benchmark of the same build keeps
// its memory figures.
class Log {
public:
    Log() {
        const char* path = std::getenv("QUORVEL_PROBE_OUT");
        if (path != nullptr && *path != '\0') {
            path_ = path;
            records_.reserve(1 << 16);
        }
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() {
        if (path_.empty()) return;
        if (FILE* f = std::fopen(path_.c_str(), "w")) {
            for (const Record& r : records_) {
                std::fprintf(f, "%s %lld %lld %lld %lld\n",
                             r.kind == Kind::Tick ? "tick" : "capture", r.start, r.wall, r.cpu,
                             r.processCpu);
            }
            std::fclose(f);
        }
    }
    void add(const Record& r) {
        if (records_.size() < records_.capacity()) records_.push_back(r);
    }

private:
    std::string path_;
    std::vector<Record> records_;
};

inline Log g_log;

class Scope {
public:
    explicit Scope(Kind kind)
        : kind_(kind),
          processCpu_(nowNs(CLOCK_PROCESS_CPUTIME_ID)),
          cpu_(nowNs(CLOCK_THREAD_CPUTIME_ID)),
          start_(nowNs(CLOCK_MONOTONIC)) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() {
        const long long end = nowNs(CLOCK_MONOTONIC);
        g_log.add({kind_, start_, end - start_, nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu_,
                   processCpu_});
    }

private:
    Kind kind_;
    long long processCpu_;
    long long cpu_;
    long long start_;
};

}  // namespace quorvel::probe

#define QUORVEL_PROBE_SCOPE(kind) \
    const ::quorvel::probe::Scope quorvelProbeScope { ::quorvel::probe::Kind::kind }
#else
#define QUORVEL_PROBE_SCOPE(kind) static_cast<void>(0)
#endif
