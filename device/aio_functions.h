// The board's 18 driver functions, listed once. Everything that has one entry per function is
// generated from this table: the C declarations and their forwarding (aio.h, aio.cpp), the
// driver seam (AioDriver), the function enum and names used by fault injection, the drivers'
// overrides, the recording fake of the tests and the loader of the board's library on Windows.
//
// Each row is X(result, Name, method, parameters, arguments):
//   result      the return type (0 success, otherwise an error code)
//   Name        the exported name without its "Aio" prefix ("Init" is AioInit)
//   method      the matching AioDriver member
//   parameters  the parameter list, parenthesized
//   arguments   the same parameters as an argument list, to forward a call
//
// Order is the order of the enum AioFunction and of the names; keep new rows at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/win_types.h"

// clang-format off
#define QUORVEL_AIO_FUNCTIONS(X)                                                                   \
    X(std::int32_t, Init, init, (char* deviceName, std::int16_t* id), (deviceName, id))            \
    X(std::int32_t, ResetProcess, resetProcess, (std::int16_t id), (id))                           \
    X(std::int32_t, ResetDevice, resetDevice, (std::int16_t id), (id))                             \
    X(std::int32_t, SetAiRange, setAiRange, (std::int16_t id, std::int16_t channel,                \
      std::int16_t range), (id, channel, range))                                                   \
    X(std::int32_t, SetAiChannels, setAiChannels, (std::int16_t id, std::int16_t channels),        \
      (id, channels))                                                                              \
    X(std::int32_t, SetAiChannelSequence, setAiChannelSequence, (std::int16_t id,                  \
      std::int16_t sequence, std::int16_t channel), (id, sequence, channel))                       \
    X(std::int32_t, SetAiMemoryType, setAiMemoryType, (std::int16_t id,                            \
      std::int16_t memoryType), (id, memoryType))                                                  \
    X(std::int32_t, SetAiSamplingClock, setAiSamplingClock, (std::int16_t id,                      \
      float clockMicroseconds), (id, clockMicroseconds))                                           \
    X(std::int32_t, StopAi, stopAi, (std::int16_t id), (id))                                       \
    X(std::int32_t, SetAiStopTrigger, setAiStopTrigger, (std::int16_t id,                          \
      std::int16_t stopTrigger), (id, stopTrigger))                                                \
    X(std::int32_t, SetAiStopOutRangeEx, setAiStopOutRangeEx, (std::int16_t id,                    \
      std::int16_t channel, float upper, float lower, std::int16_t outsideSamples),                \
      (id, channel, upper, lower, outsideSamples))                                                 \
    X(std::int32_t, SetAiStopDelayTimes, setAiStopDelayTimes, (std::int16_t id,                    \
      std::int32_t delaySamples), (id, delaySamples))                                              \
    X(std::int32_t, SetAiEvent, setAiEvent, (std::int16_t id, HWND hWnd,                           \
      std::int32_t eventMask), (id, hWnd, eventMask))                                              \
    X(std::int32_t, StartAi, startAi, (std::int16_t id), (id))                                     \
    X(std::int32_t, GetAiSamplingDataEx, getAiSamplingDataEx, (std::int16_t id,                    \
      std::int32_t* samplingTimes, float* data), (id, samplingTimes, data))                        \
    X(std::int32_t, OutputDoBit, outputDoBit, (std::int16_t id, std::int16_t bit,                  \
      std::int16_t level), (id, bit, level))                                                       \
    X(std::int32_t, Exit, exit, (std::int16_t id), (id))                                           \
    X(std::int32_t, GetErrorString, getErrorString, (std::int32_t errorCode, char* errorString),   \
      (errorCode, errorString))
// clang-format on

// Unwraps a parenthesized list from the table: QUORVEL_AIO_UNWRAP (a, b) gives a, b.
#define QUORVEL_AIO_UNWRAP(...) __VA_ARGS__

namespace quorvel {

enum class AioFunction : std::uint8_t {
#define QUORVEL_AIO_ENUM(result, Name, method, params, args) Name,
    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_ENUM)
#undef QUORVEL_AIO_ENUM
};

inline constexpr auto kAioFunctionNames = std::to_array<std::string_view>({
#define QUORVEL_AIO_NAME(result, Name, method, params, args) "Aio" #Name,
    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_NAME)
#undef QUORVEL_AIO_NAME
});
inline constexpr std::size_t kAioFunctionCount = kAioFunctionNames.size();

// "AioInit", "AioResetProcess", ...
constexpr std::string_view aioFunctionName(AioFunction function) {
    return kAioFunctionNames[static_cast<std::size_t>(function)];
}

constexpr std::optional<AioFunction> aioFunctionByName(std::string_view name) {
    for (std::size_t i = 0; i < kAioFunctionNames.size(); ++i) {
        if (kAioFunctionNames[i] == name) return static_cast<AioFunction>(i);
    }
    return std::nullopt;
}

}  // namespace quorvel
