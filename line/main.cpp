// quorvel-line: the line's stations on one page, live from their broker.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "line/event_hub.h"
#include "line/line_model.h"
#include "line/line_server.h"
#include "line/line_settings.h"
#include "net/file_read.h"
#include "net/mqtt_subscriber.h"

namespace {

using namespace quorvel;
using namespace quorvel::line;

std::mutex g_errorMutex;
// Called from the main thread and the pruning thread, and handed to the subscriber as well; the
// lock keeps their lines whole.
void say(const std::string& line) {
    std::lock_guard lock(g_errorMutex);
    std::fprintf(stderr, "quorvel-line: %s\n", line.c_str());
    std::fflush(stderr);
}

// gethostname() may leave a name that was cut short without a terminator. The zeroed buffer and
// the size less one make sure there is one.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "host";
    return name;
}

// Wall-clock milliseconds since 1970, the same scale as isoTimeMillis(). Stored receive times and
// the pruning cutoff both come from it.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Tests the error code and not the result, because create_directories() also returns false when
// the folder is already there. Only the innermost folder gets mode 0700, on each start.
bool makeFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

}  // namespace

int main() {
    // Signals are taken by a thread of their own; every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Has to come before any thread starts, since threads inherit the mask. A blocked signal stays
    // pending until sigwait() below takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const LineSettingsResult parsed = lineSettings([](const char* n) { return std::getenv(n); },
                                                   hostName());
    // Exit status 2 stands for bad settings or secret files, 1 for a folder, database or listening
    // address that can't be used.
    if (!parsed.settings) {
        say(parsed.error);
        return 2;
    }
    const LineSettings& s = *parsed.settings;

    std::optional<std::string> brokerPassword;
    if (!s.brokerPasswordFile.empty()) {
        brokerPassword = readSecretFile(s.brokerPasswordFile);
        if (!brokerPassword) {
            say("QUORVEL_MQTT_PASSWORD_FILE: " + s.brokerPasswordFile.string() +
                " is not a readable file of at most 64 KiB");
            return 2;
        }
    }
    ServerOptions options;
    options.listen = s.listen;
    options.port = s.port;
    options.certFile = s.certFile.string();
    options.keyFile = s.keyFile.string();
    if (!s.pagePasswordFile.empty()) {
        options.password = readSecretFile(s.pagePasswordFile);
        // Only the page's password is checked for being empty; the broker's is passed on as read.
        if (!options.password || options.password->empty()) {
            say("QUORVEL_LINE_PASSWORD_FILE: " + s.pagePasswordFile.string() +
                " is not a readable, non-empty file of at most 64 KiB");
            return 2;
        }
    }

    // SQLite creates the database file but not the folders above it.
    if (!makeFolders(s.database.parent_path())) {
        say("cannot make the folder " + s.database.parent_path().string());
        return 1;
    }
    std::string error;
    std::unique_ptr<LineStore> store = LineStore::open(s.database, &error);
    if (!store) {
        say("database " + error);
        return 1;
    }
    LineModel model(std::move(store), s.topic, nowMs());
    if (const std::int64_t n = model.prune(nowMs(), s.keepDays, s.maxBytes); n > 0) {
        say("removed " + std::to_string(n) + " old messages from the database");
    }
    EventHub hub;
    LineServer server(model, hub, options);
    // Binding comes before the threads below start, so failing here can simply return; leaving
    // main with a joinable std::thread would terminate the program.
    if (const std::optional<std::string> problem = server.bind()) {
        say(*problem);
        return 1;
    }
    say("database " + s.database.string());
    say("the page is at " + server.url());

    MqttSubscription subscription;
    subscription.broker = s.broker;
    subscription.clientId = s.clientId;
    subscription.user = s.brokerUser;
    subscription.password = std::move(brokerPassword);
    subscription.caFile = s.brokerCa;
    // "+" matches exactly one topic level, so these filters fit the three shapes splitTopic()
    // knows, such as quorvel/A/picture/7.
    subscription.topics = {s.topic + "/+/state", s.topic + "/+/limit-over",
                           s.topic + "/+/picture/+"};
    // The callback refers to the model and the hub. Both are declared earlier and so destroyed
    // after the subscriber.
    MqttSubscriber subscriber(
        subscription,
        [&](const std::string& topic, std::string_view payload, bool retained) {
            const LineModel::Received r = model.receive(topic, payload, retained, nowMs());
            if (!r.problem.empty()) say(r.problem);
            if (!r.station.empty()) hub.changed(r.station);
        },
        say);

    std::mutex pruneMutex;
    std::condition_variable pruneWake;
    bool ending = false;
    std::thread pruner([&] {
        std::unique_lock lock(pruneMutex);
        // wait_for() gives false when ten minutes pass without `ending`, which leads to a pruning,
        // and true once `ending` is set, which ends the thread. The mutex is free during the wait
        // but held while pruning, so shutdown waits for a running pruning to finish.
        while (!pruneWake.wait_for(lock, std::chrono::minutes(10), [&] { return ending; })) {
            const std::int64_t n = model.prune(nowMs(), s.keepDays, s.maxBytes);
            if (n > 0) say("removed " + std::to_string(n) + " old messages from the database");
        }
    });
    std::thread signalWatch([&] {
        int got = 0;
        sigwait(&signals, &got);
        server.stop();
    });

    server.run();
    {
        // Setting the flag under the lock keeps the wake-up from falling between the pruner's
        // check of it and its sleep, which would delay the end by up to ten minutes.
        std::lock_guard lock(pruneMutex);
        ending = true;
    }
    pruneWake.notify_all();
    pruner.join();
    // run() ends only through the signal thread (or a failed listen, then it waits for one).
    if (signalWatch.joinable()) {
        // A finished thread stays joinable until it is joined, so this runs in either case. If
        // run() returned by itself, the SIGTERM aimed at this thread releases its sigwait(),
        // without which join() would block.
        pthread_kill(signalWatch.native_handle(), SIGTERM);
        signalWatch.join();
    }
    say("ended");
    return 0;
}
