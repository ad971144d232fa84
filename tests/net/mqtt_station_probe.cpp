// The broker listener as the program builds it from the environment, driven by lines on standard
// input instead of the window, for the broker tests:
//   state NAME                  a state change (online, free-run, armed, tripped, stopped, offline)
//   limit-over N                a limit-over of N samples; prints "id ID"
//   quit (or end of input)      the listener is destroyed as at the program's end
// Log lines are printed as "log: TEXT" (UTF-8, without the line end) as they arrive.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/log_mailbox.h"
#include "engine/station_events.h"
#include "engine/station_mqtt.h"
#include "platform/number_format.h"
#include "platform/standard_error.h"
#include "platform/text_codec.h"

namespace {

std::mutex g_out;

void print(const std::string& line) {
    std::lock_guard lock(g_out);
    std::cout << line << std::endl;
}

std::optional<quorvel::StationState> stateNamed(const std::string& name) {
    using quorvel::StationState;
    for (const StationState s : {StationState::Online, StationState::FreeRun, StationState::Armed,
                                 StationState::Tripped, StationState::Stopped,
                                 StationState::Offline}) {
        if (quorvel::stationStateName(s) == name) return s;
    }
    return std::nullopt;
}

// A block like the default signal's: about 2.5 V, an excursion above the limit from the middle.
quorvel::LimitOver limitOver(std::uint64_t count, int n) {
    quorvel::LimitOver e;
    e.count = count;
    e.time = std::chrono::system_clock::now();
    e.triggerIndex = n / 2;
    e.bytes = quorvel::cp932FromUtf8("ポストトリガ開始位置：") + quorvel::formatInt(e.triggerIndex) + "\r\n";
    for (int i = 0; i < n; ++i) {
        const float v = i < n / 2 ? 2.5f + 0.001f * static_cast<float>(i % 7)
                                  : 10.25f + 0.125f * static_cast<float>(count) - 0.0004f * static_cast<float>(i);
        e.values.push_back(v);
        e.bytes += quorvel::formatFixed5_3(static_cast<double>(v)) + "\r\n";
    }
    if (n > 0) {
        e.minV = *std::min_element(e.values.begin(), e.values.end());
        e.maxV = *std::max_element(e.values.begin(), e.values.end());
    }
    e.upperV = 10.0f;
    e.lowerV = -10.0f;
    e.preTrigger = 50;
    e.device = quorvel::cp932FromUtf8("AIO000");
    e.driver = "simulated";
    e.capture = "/tmp/Quorvel.csv";
    return e;
}

}  // namespace

int main() {
#ifdef _WIN32
    // Lines end in LF as on Linux: the broker tests read them with the same tools.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    auto mailbox = std::make_shared<quorvel::LogMailbox>();
    std::atomic<bool> running{true};
    std::thread logs([&] {
        while (running) {
            for (const std::string& line : mailbox->take()) {
                std::string text = quorvel::utf8FromCp932(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                print("log: " + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto listeners = quorvel::stationListenersFromEnvironment(mailbox);
    print(listeners.empty() ? "listeners: none" : "listeners: " + std::to_string(listeners.size()));
    std::uint64_t count = 0;
    quorvel::StationStatus status;
    status.device = quorvel::cp932FromUtf8("AIO000");
    status.driver = "simulated";
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit") break;
        if (command == "state") {
            std::string name;
            words >> name;
            const auto state = stateNamed(name);
            if (!state) {
                print("bad state " + name);
                continue;
            }
            status.state = *state;
            status.time = std::chrono::system_clock::now();
            for (const auto& l : listeners) l->stateChanged(status);
            print("state " + name);
        } else if (command == "limit-over") {
            int n = 0;
            words >> n;
            const quorvel::LimitOver e = limitOver(++count, n);
            for (const auto& l : listeners) l->limitOver(e);
            const char* station = std::getenv("QUORVEL_STATION");
            const std::string id = quorvel::limitOverId(e, station != nullptr ? station : "");
            // The capture as the file would hold it, for the test to compare the message with.
            if (const char* folder = std::getenv("QUORVEL_PROBE_CAPTURES")) {
                std::ofstream(std::string(folder) + "/" + id + ".csv", std::ios::binary) << e.bytes;
            }
            print("id " + id);
        } else if (!command.empty()) {
            print("bad command " + command);
        }
    }
    listeners.clear();
    running = false;
    logs.join();
    for (const std::string& l : mailbox->take()) {
        std::string text = quorvel::utf8FromCp932(l);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        print("log: " + text);
    }
    quorvel::flushStandardError(std::chrono::milliseconds(1000));
    print("done");
    return 0;
}
