// Timestamps around the display tick and the end message inside the running program, for the
// benchmark report to set beside its benchmarks. Compiled in only when the build defines
// QUORVEL_PROBE (bench/run's build); otherwise QUORVEL_PROBE_SCOPE is an empty statement.
//
// With QUORVEL_PROBE_OUT naming a file, the program writes one line per timed call at exit:
//   <what> <start, monotonic ns> <wall ns> <thread cpu ns> <process cpu ns at start> [<name>]
// The process time at the start of successive ticks gives what a whole tick period costs the
// process (tick, screen update, event loop and every thread).
//
// `what` is "tick" (OnTimer), "capture" (the end message's handler), "command" (a WM_COMMAND
// handled), "mail" (lines from other threads taken into the log), or "event": one event the
// window thread's loop delivered, from its start to its end, whatever ran inside it (the
// backend's EventScope, outermost only). An event's name says what it was: the first of the
// kinds above that ran inside it, else "paint" (the screen update of a window: its paint and its
// flush to the window system), "input" (keys, mouse, focus) or "other".
// "post <moment> 0 0 0 <message>" is a message posted to a window, from any thread.
#pragma once

#ifdef QUORVEL_PROBE

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::probe {

enum class Kind { Tick, Capture, Command, Mail, Event, Post };

inline const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Tick:
            return "tick";
        case Kind::Capture:
            return "capture";
        case Kind::Command:
            return "command";
        case Kind::Mail:
            return "mail";
        case Kind::Event:
            return "event";
        case Kind::Post:
            return "post";
    }
    return "event";
}

struct Record {
    Kind kind;
    long long start;
    long long wall;
    long long cpu;
    long long processCpu;
    const char* name = nullptr;  // an event's: what it was (static text)
    unsigned message = 0;        // a post's: the message posted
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
            records_.reserve(1 << 18);
        }
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() {
        if (path_.empty()) return;
        if (FILE* f = std::fopen(path_.c_str(), "w")) {
            for (const Record& r : records_) {
                if (r.kind == Kind::Post) {
                    std::fprintf(f, "post %lld 0 0 0 %u\n", r.start, r.message);
                    continue;
                }
                std::fprintf(f, "%s %lld %lld %lld %lld%s%s\n", kindName(r.kind), r.start,
                             r.wall, r.cpu, r.processCpu, r.name != nullptr ? " " : "",
                             r.name != nullptr ? r.name : "");
            }
            std::fclose(f);
        }
    }
    // Any thread (posts come from the board's).
    void add(const Record& r) {
        if (path_.empty()) return;
        const std::lock_guard lock(mutex_);
        if (records_.size() < records_.capacity()) records_.push_back(r);
    }
    bool on() const { return !path_.empty(); }

private:
    std::string path_;
    std::mutex mutex_;
    std::vector<Record> records_;
};

inline Log g_log;

// What the outermost event being delivered on this thread has run so far (its name), and how
// deep events nest here.
inline thread_local const char* t_eventName = nullptr;
inline thread_local int t_eventDepth = 0;

// Reads no clock when nothing is recorded: the processor clocks are system calls, and the same
// build's share in free run is measured without QUORVEL_PROBE_OUT.
class Scope {
public:
    explicit Scope(Kind kind) : kind_(kind), on_(g_log.on()) {
        if (t_eventDepth > 0 && t_eventName == nullptr) t_eventName = kindName(kind);
        if (!on_) return;
        processCpu_ = nowNs(CLOCK_PROCESS_CPUTIME_ID);
        cpu_ = nowNs(CLOCK_THREAD_CPUTIME_ID);
        start_ = nowNs(CLOCK_MONOTONIC);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() {
        if (!on_) return;
        const long long end = nowNs(CLOCK_MONOTONIC);
        g_log.add({kind_, start_, end - start_, nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu_,
                   processCpu_});
    }

private:
    Kind kind_;
    bool on_;
    long long processCpu_ = 0;
    long long cpu_ = 0;
    long long start_ = 0;
};

// One event delivered by the window thread's loop: only the outermost is recorded, named by what
// ran inside it, else by `fallback`.
class EventScope {
public:
    explicit EventScope(const char* fallback)
        : outer_(t_eventDepth++ == 0 && g_log.on()), fallback_(fallback) {
        if (!outer_) return;
        t_eventName = nullptr;
        processCpu_ = nowNs(CLOCK_PROCESS_CPUTIME_ID);
        cpu_ = nowNs(CLOCK_THREAD_CPUTIME_ID);
        start_ = nowNs(CLOCK_MONOTONIC);
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
    ~EventScope() {
        --t_eventDepth;
        if (!outer_) return;
        const long long end = nowNs(CLOCK_MONOTONIC);
        g_log.add({Kind::Event, start_, end - start_, nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu_,
                   processCpu_, t_eventName != nullptr ? t_eventName : fallback_});
        t_eventName = nullptr;
    }

private:
    bool outer_;
    const char* fallback_;
    long long processCpu_ = 0;
    long long cpu_ = 0;
    long long start_ = 0;
};

// A message posted to a window, from any thread: the moment of the post.
inline void posted(unsigned message) {
    if (g_log.on()) g_log.add({Kind::Post, nowNs(CLOCK_MONOTONIC), 0, 0, 0, nullptr, message});
}

}  // namespace quorvel::probe

#define QUORVEL_PROBE_SCOPE(kind) \
    const ::quorvel::probe::Scope quorvelProbeScope { ::quorvel::probe::Kind::kind }
#else
#define QUORVEL_PROBE_SCOPE(kind) static_cast<void>(0)
#endif
