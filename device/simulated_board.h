// The simulated analog I/O board: a driver in its own right behind the same seam as any other.
// It samples channel 0 in real time on the clock it is handed, stops on an out-of-range window
// with an exact pre/post split, and posts the end message from its own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/aio_driver.h"
#include "device/capabilities.h"
#include "device/clock.h"
#include "device/fault_injection.h"
#include "device/signal.h"
#include "platform/win_types.h"

namespace quorvel {

// The environment variables the program's board reads: the signal at every AioInit, the faults
// once when the board is made.
inline constexpr const char* kSignalVariable = "QUORVEL_SIGNAL";
inline constexpr const char* kFaultVariable = "QUORVEL_FAULTS";

using MessagePoster = std::function<void(HWND, UINT, WPARAM, LPARAM)>;

struct SimulatedBoardOptions {
    std::shared_ptr<Clock> clock;  // null: the steady clock
    MessagePoster poster;          // null: the end message goes nowhere
    // nullopt: read the environment variable (the signal at every AioInit, the faults once).
    std::optional<std::string> signalSetting;
    std::optional<std::string> faultSetting;
    BoardCapabilities capabilities = defaultBoardCapabilities();
};

class SimulatedBoard final : public AioDriver {
public:
    explicit SimulatedBoard(SimulatedBoardOptions options = {});
    ~SimulatedBoard() override;
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_OVERRIDE)

    // For tests and demonstrations.
    std::uint32_t outputBits(std::string_view deviceName) const;
    // Not const: looking may find that sampling has just ended by its condition.
    bool isSampling(std::string_view deviceName);
    const BoardCapabilities& capabilities() const { return capabilities_; }
    // Returns once the board's thread has done everything due at the clock's present time
    // (posted what was due). With a manual clock: advance, then wait for idle, then look.
    void waitForIdle();

private:
    struct Config;
    struct Run;
    struct Device;

    Device* deviceOf(std::int16_t id);
    std::int32_t withDevice(AioFunction function, std::int16_t id,
                            const std::function<std::int32_t(Device&)>& action);
    std::int32_t setProblem(std::int32_t code, std::string problemUtf8);
    static FaultParseResult readFaultSetting(const std::optional<std::string>& setting);

    std::int64_t storedCount(Run& run, Clock::Duration now);
    void scanTo(Run& run, std::int64_t upTo);
    void stopRun(Device& device, Clock::Duration now);
    void resetConfig(Device& device);
    void threadMain();

    const BoardCapabilities capabilities_;
    const std::shared_ptr<Clock> clock_;
    const MessagePoster poster_;
    const std::optional<std::string> signalSetting_;
    const FaultParseResult faultSetup_;
    const std::string& faultProblem_ = faultSetup_.problem;
    FaultInjector faults_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, std::unique_ptr<Device>, std::less<>> devices_;
    std::map<std::int16_t, Device*> handles_;
    std::int16_t nextId_ = 1;
    std::map<std::int32_t, std::string> problems_;  // UTF-8 detail of the two setting errors
    std::vector<HWND> pendingPosts_;
    bool quit_ = false;
    // waitForIdle() asks for a pass of the thread that begins after the request.
    std::uint64_t idleRequests_ = 0;
    std::uint64_t settledRequest_ = 0;
    std::thread thread_;
};

}  // namespace quorvel
