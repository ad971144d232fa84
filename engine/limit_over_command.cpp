/*
 * Runs a configured command for limit-overs on a thread of its own. limitOver() puts the figures
 * into a bounded queue and wakes the worker; work() takes them out one at a time, builds the
 * child's environment, calls the runner and turns a bad outcome into a log line for the mailbox.
 * The two threads share the queue and the stop flag, both guarded by m_mutex. Settings and runner
 * are fixed at construction and only read afterwards, so they need no lock.
 */
#include "engine/limit_over_command.h"

#include <cstdlib>
#include <utility>

#include "engine/capture_archive.h"
#include "engine/log_mailbox.h"
#include "engine/texts.h"
#include "engine/unattended.h"
#include "platform/environment.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"

namespace quorvel {
namespace {

std::string volts(float value) { return formatFixed5_3(static_cast<double>(value)); }

// A path as UTF-8 text for the child.
std::string pathText(const std::filesystem::path& path) {
    // u8string() gives char8_t in C++20, which does not convert to std::string, so the bytes are
    // copied one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The archived copy's path made absolute, as the capture's is: the archive's folder may be given
// relative to the working folder, and the child may change its own.
std::string absolutePathText(const std::filesystem::path& path) {
    // Empty stays empty: made absolute, it could come out as the working folder and look like an
    // archived copy.
    if (path.empty()) return {};
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return pathText(error ? path : full);
}

// `count` is the number of the limit-over the command was for, not a tally of failures. The
// command is held as UTF-8 and converted here to CP932 for the log line.
std::string failureLine(const std::string& step, const std::string& command,
                        const std::string& reason, std::uint64_t count) {
    const UnattendedTexts& t = unattendedTexts();
    return t.failed + step + archiveTexts().separator + cp932FromUtf8(command) +
           archiveTexts().separator + reason + t.nth1 + formatInt(static_cast<long long>(count)) +
           t.nth2 + engineTexts().crlf;
}

// The log line for a run that did not succeed; none for one that did.
std::optional<std::string> outcomeLine(const ChildOutcome& outcome, const CommandSettings& settings,
                                       std::uint64_t count) {
    const UnattendedTexts& t = unattendedTexts();
    switch (outcome.kind) {
        case ChildOutcome::Kind::Exited:
            if (outcome.code == 0) return std::nullopt;
            return failureLine(t.exitStep, settings.command, t.exitCode + formatInt(outcome.code),
                               count);
        case ChildOutcome::Kind::Signalled:
            return failureLine(t.exitStep, settings.command, t.signal + formatInt(outcome.code),
                               count);
        case ChildOutcome::Kind::TimedOut:
            // The limit is held in milliseconds and shown in seconds; dividing by 1000.0 keeps the
            // fraction, so 1500 gives 1.5.
            return failureLine(t.timeoutStep, settings.command,
                               t.timeLimit1 +
                                   formatGeneral(static_cast<double>(settings.timeout.count()) /
                                                     1000.0,
                                                 15) +
                                   t.timeLimit2,
                               count);
        // The code has two meanings: an exit code when the shell reported the failure, otherwise
        // an error number. The label before it follows byShell.
        case ChildOutcome::Kind::CannotStart:
            return failureLine(t.startStep, settings.command,
                               (outcome.byShell ? t.exitCode : t.errorNumber) +
                                   formatInt(outcome.code),
                               count);
        // The runner's abandon callback turns true only when the destructor has begun, so a run
        // given up that way is not logged as a failure.
        case ChildOutcome::Kind::Abandoned:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CommandSettings> commandSettings(const char* command, const char* timeout) {
    if (command == nullptr || *command == '\0') return std::nullopt;
    CommandSettings settings;
    settings.command = command;
    // A timeout that does not parse does not turn the command off: the default stays in force and
    // the text is kept for the constructor to log.
    if (timeout != nullptr) {
        if (const auto wait = parseSeconds(timeout, true)) {
            settings.timeout = *wait;
        } else {
            settings.badTimeout = std::string(timeout);
        }
    }
    return settings;
}

namespace {

// The block's size comes as its own argument because a queued event carries no values: its
// values.size() would give 0.
ChildEnvironment environmentFor(const LimitOver& event, std::size_t delivered) {
    const auto count = [](auto n) { return formatInt(static_cast<long long>(n)); };
    return {
        {"QUORVEL_CAPTURE", pathText(event.capture)},
        {"QUORVEL_ARCHIVED", absolutePathText(event.archived)},
        {"QUORVEL_TIME", isoTime(localStamp(event.time))},
        {"QUORVEL_TRIGGER_INDEX", count(event.triggerIndex)},
        {"QUORVEL_DELIVERED", count(delivered)},
        {"QUORVEL_MIN_V", volts(event.minV)},
        {"QUORVEL_MAX_V", volts(event.maxV)},
        {"QUORVEL_UPPER_V", volts(event.upperV)},
        {"QUORVEL_LOWER_V", volts(event.lowerV)},
        {"QUORVEL_PRE_TRIGGER", count(event.preTrigger)},
        {"QUORVEL_DEVICE", utf8FromCp932(event.device)},
        {"QUORVEL_DRIVER", event.driver},
        {"QUORVEL_COUNT", count(event.count)},
    };
}

}  // namespace

ChildEnvironment commandEnvironment(const LimitOver& event) {
    return environmentFor(event, event.values.size());
}

LimitOverCommand::LimitOverCommand(CommandSettings settings, std::shared_ptr<LogMailbox> mailbox,
                                   CommandRunner runner)
    : m_settings(std::move(settings)),
      m_mailbox(std::move(mailbox)),
      m_runner(std::move(runner)),
      m_worker([this] { work(); }) {
    // The worker has already been started by the initializer list, so this runs beside it; both
    // only read m_settings.
    if (m_settings.badTimeout) {
        const UnattendedTexts& t = unattendedTexts();
        m_mailbox->post(t.badTimeout1 + cp932FromUtf8(*m_settings.badTimeout) + t.badTimeout2);
    }
}

LimitOverCommand::~LimitOverCommand() {
    {
        // Set under the mutex, so the worker cannot check the flag, miss the notification and then
        // sleep for good.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Returns only after the runner has returned, so a stop during a run is as quick as the runner
    // is to act on abandon.
    m_worker.join();
}

std::unique_ptr<LimitOverCommand> LimitOverCommand::fromEnvironment(
    std::shared_ptr<LogMailbox> mailbox) {
    // Read as every setting is: UTF-8 on Windows, so the command keeps its characters whatever
    // the ANSI code page holds.
    const std::optional<std::string> command = environmentVariable(kOnLimitOverVariable);
    const std::optional<std::string> timeout = environmentVariable(kOnLimitOverTimeoutVariable);
    auto settings = commandSettings(command ? command->c_str() : nullptr,
                                    timeout ? timeout->c_str() : nullptr);
    if (!settings) return nullptr;
    return std::make_unique<LimitOverCommand>(std::move(*settings), std::move(mailbox));
}

void LimitOverCommand::limitOver(const LimitOver& event) {
    // The figures only: the window thread copies none of the block.
    Pending pending;
    pending.delivered = event.values.size();
    LimitOver& figures = pending.figures;
    figures.count = event.count;
    figures.time = event.time;
    figures.triggerIndex = event.triggerIndex;
    figures.minV = event.minV;
    figures.maxV = event.maxV;
    figures.upperV = event.upperV;
    figures.lowerV = event.lowerV;
    figures.preTrigger = event.preTrigger;
    figures.device = event.device;
    figures.driver = event.driver;
    figures.capture = event.capture;
    figures.archived = event.archived;

    std::optional<std::uint64_t> dropped;
    {
        std::lock_guard lock(m_mutex);
        // With 100 waiting, the next one pushes out the oldest and the size stays at 100. The one
        // being run is not counted, as work() has already taken it out.
        if (m_waiting.size() >= kCommandQueueBound) {
            dropped = m_waiting.front().figures.count;
            m_waiting.pop_front();
        }
        m_waiting.push_back(std::move(pending));
    }
    m_wake.notify_one();
    // Reported after the lock is released, so the worker is not held up while the line is built
    // and posted.
    if (dropped) {
        const UnattendedTexts& t = unattendedTexts();
        m_mailbox->postFailure(failureLine(
            t.dropStep, m_settings.command,
            t.queueFull1 + formatInt(static_cast<long long>(kCommandQueueBound)) + t.queueFull2,
            *dropped));
    }
}

void LimitOverCommand::work() {
    // Takes m_mutex itself, so the runner must be called without it: std::mutex cannot be locked
    // twice by one thread.
    const std::function<bool()> abandon = [this] {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    };
    for (;;) {
        Pending next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            // Checked before the queue is touched, so limit-overs still waiting at the stop are
            // left without a run.
            if (m_stopping) return;
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        const ChildOutcome outcome =
            m_runner(m_settings.command, environmentFor(next.figures, next.delivered),
                     m_settings.timeout, abandon);
        if (const auto line = outcomeLine(outcome, m_settings, next.figures.count)) {
            m_mailbox->postFailure(*line);
        }
    }
}

}  // namespace quorvel
