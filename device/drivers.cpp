/*
 * Turns a driver name into a board object through one table fixed at compile time. The name comes
 * from the environment, or from the default when that is unset or empty, and makeDriver looks it
 * up in the table. A name without an entry still yields a driver, whose opens fail with a text
 * built from the same table.
 */
#include "device/drivers.h"

#include <string>

#include "device/board_core.h"
#include "device/error_codes.h"
#include "device/simulated_board.h"
#include "platform/environment.h"
#include "platform/post_message.h"
#if QUORVEL_HAVE_SIGROK
#include "device/sigrok_board.h"
#endif
#if QUORVEL_HAVE_CAIO
#include "device/caio_library.h"
#endif

namespace quorvel {

namespace {

void post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ::PostMessage(hWnd, message, wParam, lParam);
}

// The program's simulated board: steady clock, settings from the environment.
std::unique_ptr<AioDriver> makeSimulated() {
    return std::make_unique<SimulatedBoard>(SimulatedBoardOptions{
        .clock = std::make_shared<SteadyClock>(),
        .poster = post,
        .signalSetting = std::nullopt,
        .faultSetting = std::nullopt,
        .outputLine = writeLineToStandardError,
    });
}

// The last entry's name must equal kCaioDriver: defaultDriverName returns that constant and
// makeDriver compares it with this text, so a mismatch would turn the default into an
// UnknownDriver.
constexpr DriverEntry kDrivers[] = {
    {kSimulatedDriver, makeSimulated},
#if QUORVEL_HAVE_SIGROK
    {"sigrok", makeSigrokBoard},
#endif
#if QUORVEL_HAVE_CAIO
    {"caio", makeCaioLibrary},
#endif
};

// A board with no devices: every open fails, naming what was asked for and what there is.
class UnknownDriver final : public BoardCore {
public:
    explicit UnknownDriver(std::string name) : BoardCore(options()), name_(std::move(name)) {}

private:
    // Static, because it runs to build the base class's argument, before name_ exists.
    static BoardCoreOptions options() {
        BoardCoreOptions options;
        options.poster = post;
        return options;
    }
    Device* openDevice(const std::string&, std::int32_t& code) override {
        std::string known;
        for (const DriverEntry& entry : kDrivers) {
            known += known.empty() ? "" : ", ";
            known += entry.name;
        }
        code = setProblem(
            aio_error::kUnknownDriver,
            "\"" + name_.substr(0, 40) + "\"は不明です（使えるドライバ：" + known + "）");
        return nullptr;
    }
    // openDevice yields no device, so there is no run to start and the stream stays unset.
    std::int32_t startStream(Device&, const RunSettings&, std::shared_ptr<SampleStream>&) override {
        return aio_error::kInvalidId;
    }

    const std::string name_;
};

}  // namespace

std::string_view defaultDriverName() {
#if QUORVEL_HAVE_CAIO
    // Initialized once, on the first call, so the default stays the same for the life of the
    // process.
    static const bool caioLoads = caioLibraryLoads();
    if (caioLoads) return kCaioDriver;
#endif
    return kSimulatedDriver;
}

std::string_view programDriverName() {
    // The returned view may point into this string, so it must outlive the call; one per thread
    // keeps another thread's call from overwriting it.
    thread_local std::string name;
    name = environmentVariable(kDriverVariable).value_or(std::string());
    return name.empty() ? defaultDriverName() : std::string_view(name);
}

bool simulatedBoardInUse() {
    return programDriverInUse() && programDriverName() == kSimulatedDriver;
}

std::span<const DriverEntry> knownDrivers() { return kDrivers; }

std::unique_ptr<AioDriver> makeDriver(std::string_view name) {
    if (name.empty()) name = defaultDriverName();
    for (const DriverEntry& entry : kDrivers) {
        // The match is exact and case-sensitive: "Simulated" falls through to UnknownDriver.
        if (entry.name == name) return entry.make();
    }
    return std::make_unique<UnknownDriver>(std::string(name));
}

}  // namespace quorvel
