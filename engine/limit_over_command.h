// With QUORVEL_ON_LIMIT_OVER=COMMAND, every limit-over whose capture was written runs COMMAND
// through the system's shell, with the limit-over's figures in its environment. The window thread
// only queues the figures; a worker runs one command at a time, ends one that outlives
// QUORVEL_ON_LIMIT_OVER_TIMEOUT seconds (30 by default), and reports a command that cannot start,
// fails or is ended as one log line. Nothing of it touches the capture, the trace or the next
// inspection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/station_events.h"
#include "platform/child_process.h"

namespace quorvel {

inline constexpr const char* kOnLimitOverVariable = "QUORVEL_ON_LIMIT_OVER";
inline constexpr const char* kOnLimitOverTimeoutVariable = "QUORVEL_ON_LIMIT_OVER_TIMEOUT";
inline constexpr std::chrono::milliseconds kDefaultCommandTimeout{30000};
// Limit-overs waiting for their command beyond this many: the oldest waiting one is dropped.
inline constexpr std::size_t kCommandQueueBound = 100;

struct CommandSettings {
    std::string command;  // as the environment gave it
    std::chrono::milliseconds timeout = kDefaultCommandTimeout;
    // The TIMEOUT text as given when it is not a number of seconds above 0: the default holds.
    std::optional<std::string> badTimeout;
};

// From the two settings' texts (null: unset). An unset or empty command turns this off.
std::optional<CommandSettings> commandSettings(const char* command, const char* timeout);

// The variables one command run gets, from its limit-over: QUORVEL_CAPTURE, QUORVEL_ARCHIVED,
// QUORVEL_TIME, QUORVEL_TRIGGER_INDEX, QUORVEL_DELIVERED, QUORVEL_MIN_V, QUORVEL_MAX_V,
// QUORVEL_UPPER_V, QUORVEL_LOWER_V, QUORVEL_PRE_TRIGGER, QUORVEL_DEVICE, QUORVEL_DRIVER,
// QUORVEL_COUNT. Values are UTF-8 (the device string is converted from CP932); volts have three
// decimals, as the capture file writes them.
ChildEnvironment commandEnvironment(const LimitOver& event);

// How a command is run: runShellCommand, or a stand-in in tests.
using CommandRunner =
    std::function<ChildOutcome(const std::string& command, const ChildEnvironment& environment,
                               std::chrono::milliseconds timeout,
                               const std::function<bool()>& abandon)>;

class LimitOverCommand final : public StationListener {
public:
    LimitOverCommand(CommandSettings settings, std::shared_ptr<LogMailbox> mailbox,
                     CommandRunner runner = runShellCommand);
    // Stops waiting at once: a command still running goes on by itself, queued ones do not run.
    ~LimitOverCommand() override;
    LimitOverCommand(const LimitOverCommand&) = delete;
    LimitOverCommand& operator=(const LimitOverCommand&) = delete;

    void stateChanged(const StationStatus&) override {}
    void limitOver(const LimitOver& event) override;

    // The listener from the environment, or none.
    static std::unique_ptr<LimitOverCommand> fromEnvironment(std::shared_ptr<LogMailbox> mailbox);

private:
    void work();

    // A limit-over waiting for its run: its figures without the block and the file's bytes,
    // which the child never sees, and the block's size.
    struct Pending {
        LimitOver figures;
        std::size_t delivered = 0;
    };

    CommandSettings m_settings;
    std::shared_ptr<LogMailbox> m_mailbox;
    CommandRunner m_runner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Pending> m_waiting;
    bool m_stopping = false;
    std::thread m_worker;  // last: started once everything above is in place
};

}  // namespace quorvel
