// Makes named driver functions fail with a chosen code, always or from their Nth call on, so that
// demonstrations and end-to-end runs can show every error path of the program.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/aio_functions.h"

namespace quorvel {

struct Fault {
    AioFunction function;
    std::int32_t code;
    std::int64_t fromCall;  // 1 = every call
};

struct FaultParseResult {
    std::vector<Fault> faults;
    std::string problem;  // UTF-8; empty when the setting is sound
};

// "AioStartAi=12345;AioGetAiSamplingDataEx=20001@3": name=code, optionally @N for "from the Nth
// call on". An empty setting injects nothing.
FaultParseResult parseFaultSetting(std::string_view setting);

// Counts the calls of every function and says which of them fail. Safe to use from any thread.
class FaultInjector {
public:
    FaultInjector() = default;
    explicit FaultInjector(std::vector<Fault> faults) : faults_(std::move(faults)) {}

    // Counts this call; returns the code it must fail with, if any.
    std::optional<std::int32_t> onCall(AioFunction function);

private:
    std::vector<Fault> faults_;
    std::array<std::atomic<std::int64_t>, kAioFunctionCount> calls_{};
};

}  // namespace quorvel
