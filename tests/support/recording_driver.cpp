#include "tests/support/recording_driver.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quorvel {

namespace {

std::string num(std::int16_t v) { return std::to_string(v); }
std::string num(std::int32_t v) { return std::to_string(v); }

std::string num(float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::string handle(HWND h) { return std::to_string(static_cast<std::uint32_t>(h)); }

constexpr std::size_t kTextBuffer = 256;

}  // namespace

std::string RecordedCall::text() const {
    std::string out = function + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ",";
        out += args[i];
    }
    return out + ")";
}

std::vector<std::string> RecordingDriver::calls() const {
    std::vector<std::string> out;
    for (const RecordedCall& r : records_) out.push_back(r.text());
    return out;
}

std::vector<std::string> RecordingDriver::callNames() const {
    std::vector<std::string> out;
    for (const RecordedCall& r : records_) out.push_back(r.function);
    return out;
}

int RecordingDriver::callCount(std::string_view function) const {
    const auto it = counts_.find(function);
    return it == counts_.end() ? 0 : it->second;
}

void RecordingDriver::failCall(std::string function, std::int32_t code, int nthCall) {
    failures_.push_back({std::move(function), code, nthCall, false});
}

void RecordingDriver::failCallFrom(std::string function, std::int32_t code, int nthCall) {
    failures_.push_back({std::move(function), code, nthCall, true});
}

std::int32_t RecordingDriver::record(std::string function, std::vector<std::string> args) {
    const int n = ++counts_[function];
    std::int32_t code = 0;
    for (const Failure& f : failures_) {
        if (f.function == function &&
            (f.nthCall == 0 || f.nthCall == n || (f.andLater && n >= f.nthCall))) {
            code = f.code;
            break;
        }
    }
    records_.push_back({std::move(function), std::move(args)});
    return code;
}

std::int32_t RecordingDriver::init(char* deviceName, std::int16_t* id) {
    const std::int32_t code = record("AioInit", {deviceName ? deviceName : "null"});
    if (code != 0) return code;
    if (id != nullptr) *id = nextId_;
    return 0;
}

std::int32_t RecordingDriver::resetProcess(std::int16_t id) {
    return record("AioResetProcess", {num(id)});
}

std::int32_t RecordingDriver::resetDevice(std::int16_t id) {
    return record("AioResetDevice", {num(id)});
}

std::int32_t RecordingDriver::setAiRange(std::int16_t id, std::int16_t channel,
                                         std::int16_t range) {
    return record("AioSetAiRange", {num(id), num(channel), num(range)});
}

std::int32_t RecordingDriver::setAiChannels(std::int16_t id, std::int16_t channels) {
    return record("AioSetAiChannels", {num(id), num(channels)});
}

std::int32_t RecordingDriver::setAiChannelSequence(std::int16_t id, std::int16_t sequence,
                                                   std::int16_t channel) {
    return record("AioSetAiChannelSequence", {num(id), num(sequence), num(channel)});
}

std::int32_t RecordingDriver::setAiMemoryType(std::int16_t id, std::int16_t memoryType) {
    return record("AioSetAiMemoryType", {num(id), num(memoryType)});
}

std::int32_t RecordingDriver::setAiSamplingClock(std::int16_t id, float clockMicroseconds) {
    return record("AioSetAiSamplingClock", {num(id), num(clockMicroseconds)});
}

std::int32_t RecordingDriver::stopAi(std::int16_t id) { return record("AioStopAi", {num(id)}); }

std::int32_t RecordingDriver::setAiStopTrigger(std::int16_t id, std::int16_t stopTrigger) {
    return record("AioSetAiStopTrigger", {num(id), num(stopTrigger)});
}

std::int32_t RecordingDriver::setAiStopOutRangeEx(std::int16_t id, std::int16_t channel,
                                                  float upper, float lower,
                                                  std::int16_t outsideSamples) {
    return record("AioSetAiStopOutRangeEx",
                  {num(id), num(channel), num(upper), num(lower), num(outsideSamples)});
}

std::int32_t RecordingDriver::setAiStopDelayTimes(std::int16_t id, std::int32_t delaySamples) {
    return record("AioSetAiStopDelayTimes", {num(id), num(delaySamples)});
}

std::int32_t RecordingDriver::setAiEvent(std::int16_t id, HWND hWnd, std::int32_t eventMask) {
    return record("AioSetAiEvent", {num(id), handle(hWnd), num(eventMask)});
}

std::int32_t RecordingDriver::startAi(std::int16_t id) { return record("AioStartAi", {num(id)}); }

std::int32_t RecordingDriver::getAiSamplingDataEx(std::int16_t id, std::int32_t* samplingTimes,
                                                  float* data) {
    const std::int32_t code =
        record("AioGetAiSamplingDataEx", {num(id), samplingTimes ? num(*samplingTimes) : "null"});
    if (code != 0 || samplingTimes == nullptr) return code;
    SampleBlock block;
    if (!queued_.empty()) {
        block = std::move(queued_.front());
        queued_.pop_front();
    } else {
        block = samples_;
    }
    const std::int32_t wanted = std::max(*samplingTimes, std::int32_t{0});
    const auto written = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(wanted), block.values.size()));
    if (data != nullptr) std::copy_n(block.values.begin(), written, data);
    *samplingTimes = block.reportedCount.value_or(written);
    return 0;
}

std::int32_t RecordingDriver::outputDoBit(std::int16_t id, std::int16_t bit, std::int16_t level) {
    const std::int32_t code = record("AioOutputDoBit", {num(id), num(bit), num(level)});
    if (code == 0) outputs_[bit] = level;
    return code;
}

std::int32_t RecordingDriver::exit(std::int16_t id) { return record("AioExit", {num(id)}); }

std::int32_t RecordingDriver::getErrorString(std::int32_t errorCode, char* errorString) {
    const std::int32_t code = record("AioGetErrorString", {num(errorCode)});
    if (code != 0 || errorString == nullptr) return code;
    std::string text;
    if (const auto it = texts_.find(errorCode); it != texts_.end()) {
        text = it->second;
    } else {
        text = defaultText_.value_or("error " + std::to_string(errorCode));
    }
    const std::size_t n = std::min(text.size(), kTextBuffer);
    std::memcpy(errorString, text.data(), n);
    if (n < kTextBuffer) errorString[n] = '\0';
    return 0;
}

}  // namespace quorvel
