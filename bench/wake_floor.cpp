// What a thread costs that does nothing but wake on a timer in a GLib main loop of its own, as
// the sigrok session's thread wakes for sigrok's demo device (a 100 ms timer, one main-loop
// iteration each): the floor under that thread's share on this machine, whatever it does when
// it is awake.
//
//   wake_floor [SECONDS] [PERIOD_MS]      (default 20 s, 100 ms)
//
// Prints "<share> % of a core, <wakes>/s" for that thread alone (its schedstat).
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Times {
    double ns = 0;
    double runs = 0;
};

Times threadTimes(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    Times t;
    double wait = 0;
    in >> t.ns >> wait >> t.runs;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const unsigned period = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 100;
    if (seconds <= 0 || period == 0) {
        std::fprintf(stderr, "usage: wake_floor [SECONDS] [PERIOD_MS]\n");
        return 2;
    }
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    long tid = 0;
    GMutex mutex;
    GCond known;
    g_mutex_init(&mutex);
    g_cond_init(&known);
    std::thread waker([&] {
        g_main_context_push_thread_default(context);
        {
            g_mutex_lock(&mutex);
            tid = syscall(SYS_gettid);
            g_cond_signal(&known);
            g_mutex_unlock(&mutex);
        }
        GSource* timer = g_timeout_source_new(period);
        g_source_set_callback(
            timer, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_source_unref(timer);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    g_mutex_lock(&mutex);
    while (tid == 0) g_cond_wait(&known, &mutex);
    g_mutex_unlock(&mutex);

    std::this_thread::sleep_for(std::chrono::seconds(2));  // settle
    const auto t0 = std::chrono::steady_clock::now();
    const Times a = threadTimes(tid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Times b = threadTimes(tid);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_main_loop_quit(loop);
    g_main_context_wakeup(context);
    waker.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
    std::printf("%.4f %% of a core, %.1f/s\n", 100.0 * (b.ns - a.ns) / 1e9 / elapsed,
                (b.runs - a.runs) / elapsed);
    return 0;
}
