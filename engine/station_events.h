// What the station tells the world outside its window: its state as the commands change it, and
// every limit-over with its figures. Listeners (a command run per limit-over, a broker) are made
// from the environment; without their settings there are none and nothing of this runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class LogMailbox;

enum class StationState { Online, FreeRun, Armed, Tripped, Stopped, Offline };

// "online", "free-run", "armed", "tripped", "stopped", "offline".
std::string_view stationStateName(StationState state);

// One limit-over as it was captured, with the trigger as it was armed.
struct LimitOver {
    std::uint64_t count = 0;                     // limit-overs since the program started, this one included
    std::chrono::system_clock::time_point time;  // when the end message's handling began
    std::int32_t triggerIndex = 0;               // the capture header's index
    std::vector<float> values;                   // the delivered block
    std::string bytes;                           // the capture file's exact bytes
    float minV = 0.0f;                           // of the delivered block; 0 when it is empty
    float maxV = 0.0f;
    float upperV = 0.0f;  // the limits and share the board was armed with
    float lowerV = 0.0f;
    std::int16_t preTrigger = 0;
    std::string device;              // the device string that was opened (CP932 bytes)
    std::string driver;              // the program's driver, by name
    std::filesystem::path capture;   // the capture file, as a full path
    std::filesystem::path archived;  // the archive's copy; empty when there is none
};

// What a station state message carries besides the state itself.
struct StationStatus {
    StationState state = StationState::Online;
    std::chrono::system_clock::time_point time;
    std::string device;  // CP932 bytes; empty before the first initialize
    std::string driver;
    // The limits and share inspection was last armed with; none before it ever was.
    std::optional<float> upperV;
    std::optional<float> lowerV;
    std::optional<std::int16_t> preTrigger;
    // The wait before each re-arm, in seconds; none when the station does not re-arm.
    std::optional<double> rearmSeconds;
};

// Hears of the station. Calls come from the window thread or from a worker of the program's;
// an implementation only queues what it is given and returns at once: it never waits on a
// network, a disk or a child process. Lines for the operation log go through the mailbox.
class StationListener {
public:
    virtual ~StationListener() = default;
    virtual void stateChanged(const StationStatus& status) = 0;
    // On the capture worker, right before the capture file is replaced (its bytes are written
    // and flushed) and before the archive (`archived` is still empty): a listener that must not
    // lose the limit-over keeps it on disk here. limitOver() follows with the whole event once
    // the file is replaced and archived, limitOverAbandoned() when the replacement failed.
    virtual void limitOverCaptured(const LimitOver& /*event*/) {}
    virtual void limitOverAbandoned(const LimitOver& /*event*/) {}
    // On the archive's queue, as soon as the archive's copy is whole (`archived` set), before
    // its picture and index; limitOver() still follows once the archive is done.
    virtual void limitOverCopied(const LimitOver& /*event*/) {}
    // On the archive's queue after each archive: its failure line (CP932, CR LF), or none when
    // the archive went well.
    virtual void archiveResult(const std::optional<std::string>& /*failure*/) {}
    virtual void limitOver(const LimitOver& event) = 0;
};

// The listeners the environment asks for, each given the mailbox for its log lines.
std::vector<std::unique_ptr<StationListener>> stationListenersFromEnvironment(
    const std::shared_ptr<LogMailbox>& mailbox);

}  // namespace quorvel
