// The simulated board's result codes and their texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::aio_error {

inline constexpr std::int32_t kSuccess = 0;

// Opening and identifiers.
inline constexpr std::int32_t kDeviceNotFound = 10001;
inline constexpr std::int32_t kInvalidId = 10002;
inline constexpr std::int32_t kNoFreeId = 10003;
inline constexpr std::int32_t kNullArgument = 10004;
inline constexpr std::int32_t kSignalSetting = 10005;
inline constexpr std::int32_t kFaultSetting = 10006;
inline constexpr std::int32_t kUnknownDriver = 10007;

// Arguments.
inline constexpr std::int32_t kInvalidChannel = 11001;
inline constexpr std::int32_t kInvalidRange = 11002;
inline constexpr std::int32_t kInvalidChannelCount = 11003;
inline constexpr std::int32_t kInvalidSequence = 11004;
inline constexpr std::int32_t kInvalidMemoryType = 11005;
inline constexpr std::int32_t kInvalidClock = 11006;
inline constexpr std::int32_t kInvalidStopTrigger = 11007;
inline constexpr std::int32_t kInvalidOutRangeMode = 11008;
inline constexpr std::int32_t kInvalidDelay = 11009;
inline constexpr std::int32_t kInvalidEventMask = 11010;
inline constexpr std::int32_t kNoEventWindow = 11011;
inline constexpr std::int32_t kInvalidBit = 11012;
inline constexpr std::int32_t kInvalidLevel = 11013;
inline constexpr std::int32_t kInvalidCount = 11014;

// State.
inline constexpr std::int32_t kAlreadySampling = 12001;

// A board on a streamed input (sigrok).
inline constexpr std::int32_t kInputDriverNotFound = 13001;
inline constexpr std::int32_t kInputNotFound = 13002;
inline constexpr std::int32_t kInputOption = 13003;
inline constexpr std::int32_t kInputNoAnalogChannel = 13004;
inline constexpr std::int32_t kInputFailed = 13005;
inline constexpr std::int32_t kSamplesLost = 13006;

// The size of the caller's text buffer, its NUL included.
inline constexpr std::size_t kErrorTextSize = 256;

// Every code the board itself returns, for tables in tests.
inline constexpr std::int32_t kAllCodes[] = {
    kSuccess,
    kDeviceNotFound,
    kInvalidId,
    kNoFreeId,
    kNullArgument,
    kSignalSetting,
    kFaultSetting,
    kInvalidChannel,
    kInvalidRange,
    kInvalidChannelCount,
    kInvalidSequence,
    kInvalidMemoryType,
    kInvalidClock,
    kInvalidStopTrigger,
    kInvalidOutRangeMode,
    kInvalidDelay,
    kInvalidEventMask,
    kNoEventWindow,
    kInvalidBit,
    kInvalidLevel,
    kInvalidCount,
    kAlreadySampling,
    kUnknownDriver,
    kInputDriverNotFound,
    kInputNotFound,
    kInputOption,
    kInputNoAnalogChannel,
    kInputFailed,
    kSamplesLost,
};

// The UTF-8 text of a code, or an empty view for a code the board does not know.
std::string_view utf8Text(std::int32_t code);

// The CP932 text of any code, at most kErrorTextSize − 1 bytes; `detail` (UTF-8), which names
// what is wrong (a setting's item, what a scan tried), is appended. An unknown code gets a text
// saying so.
std::string cp932Text(std::int32_t code, std::string_view detailUtf8 = {});

}  // namespace quorvel::aio_error
