/*
 * Turns each driver call into text, decides whether it fails, and otherwise plays out the scripted
 * success. A generated method passes its arguments through inputsOf to record, which counts and
 * logs the call and looks for a matching failure; a nonzero code returns at once, and zero goes on
 * to the succeed overload. The inputs become text before succeed runs, so the log keeps the count
 * a read asked for even though succeed overwrites it.
 */
#include "tests/support/recording_driver.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quorvel {

namespace {

// How each kind of input shows in the log.
std::string text(std::int16_t v) { return std::to_string(v); }
std::string text(std::int32_t v) { return std::to_string(v); }
std::string text(float v) {
    char buffer[32];
    // to_chars adds no NUL, so the string ends at result.ptr; 100.0f becomes "100".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}
std::string text(HWND h) { return std::to_string(static_cast<std::uint32_t>(h)); }
std::string text(const char* s) { return s != nullptr ? s : "null"; }
std::string text(const std::int32_t* p) { return p != nullptr ? text(*p) : "null"; }

// What a call's log shows: its arguments, but for the buffers the call fills (the id AioInit
// writes, the values a read delivers, the error text). A pointer shown is read through: the
// device name, the in-count of a read. (The parameters match the calls' exactly, so that these
// win over the template.)
template <AioFunction F, typename... Args>
std::vector<std::string> inputsOf(std::integral_constant<AioFunction, F>, const Args&... args) {
    return {text(args)...};
}
std::vector<std::string> inputsOf(std::integral_constant<AioFunction, AioFunction::Init>,
                                  char* deviceName, std::int16_t*) {
    return {text(deviceName)};
}
std::vector<std::string> inputsOf(
    std::integral_constant<AioFunction, AioFunction::GetAiSamplingDataEx>, std::int16_t id,
    std::int32_t* samplingTimes, float*) {
    return {text(id), text(samplingTimes)};
}
std::vector<std::string> inputsOf(std::integral_constant<AioFunction, AioFunction::GetErrorString>,
                                  std::int32_t errorCode, char*) {
    return {text(errorCode)};
}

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

// Calls told to fail count too, because record counts before it looks for a failure.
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
    // Counting first makes the first call number 1. clearCalls empties the log but not these
    // counts, so nthCall runs from the driver's construction, not from the last clear.
    const int n = ++counts_[function];
    std::int32_t code = 0;
    for (const Failure& f : failures_) {
        // The first matching entry wins, in the order they were added. With andLater and nthCall
        // 3, calls 1 and 2 pass, 3 matches by equality and 4 onwards by the last test; nthCall 0
        // matches every call.
        if (f.function == function &&
            (f.nthCall == 0 || f.nthCall == n || (f.andLater && n >= f.nthCall))) {
            code = f.code;
            break;
        }
    }
    // The name is moved only now, since the loop above still compares it.
    records_.push_back({std::move(function), std::move(args)});
    return code;
}

// ---- the 18 functions: log the inputs, fail if told to, else do what a success does ----

#define QUORVEL_RECORD(result, Name, method, params, args)                        \
    result RecordingDriver::method params {                                       \
        const std::int32_t code =                                                 \
            record(std::string(aioFunctionName(AioFunction::Name)),               \
                   inputsOf(Call<AioFunction::Name>{}, QUORVEL_AIO_UNWRAP args)); \
        if (code != 0) return code;                                               \
        return succeed(Call<AioFunction::Name>{}, QUORVEL_AIO_UNWRAP args);       \
    }
// The tag type picks the overload at compile time; functions without a succeed of their own fall
// to the header's template, which returns 0.
QUORVEL_AIO_FUNCTIONS(QUORVEL_RECORD)
#undef QUORVEL_RECORD

std::int32_t RecordingDriver::succeed(Call<AioFunction::Init>, char*, std::int16_t* id) {
    if (id != nullptr) *id = nextId_;
    return 0;
}

std::int32_t RecordingDriver::succeed(Call<AioFunction::GetAiSamplingDataEx>, std::int16_t,
                                      std::int32_t* samplingTimes, float* data) {
    // Returning before a block is taken leaves the queue intact for later reads.
    if (samplingTimes == nullptr) return 0;
    SampleBlock block;
    if (!queued_.empty()) {
        block = std::move(queued_.front());
        queued_.pop_front();
    } else {
        block = samples_;
    }
    // A negative count becomes 0, as the cast to size_t below would turn it into a huge one.
    // Asking for 1000 when the block holds 3 values writes 3 and reports 3, unless reportedCount
    // is set.
    const std::int32_t wanted = std::max(*samplingTimes, std::int32_t{0});
    const auto written = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(wanted), block.values.size()));
    if (data != nullptr) std::copy_n(block.values.begin(), written, data);
    *samplingTimes = block.reportedCount.value_or(written);
    return 0;
}

std::int32_t RecordingDriver::succeed(Call<AioFunction::OutputDoBit>, std::int16_t,
                                      std::int16_t bit, std::int16_t level) {
    outputs_[bit] = level;
    return 0;
}

std::int32_t RecordingDriver::succeed(Call<AioFunction::GetErrorString>, std::int32_t errorCode,
                                      char* errorString) {
    if (errorString == nullptr) return 0;
    std::string text;
    if (const auto it = texts_.find(errorCode); it != texts_.end()) {
        text = it->second;
    } else {
        // A default that is set but empty gives an empty text; only nullopt yields "error 10001"
        // for code 10001.
        text = defaultText_.value_or("error " + std::to_string(errorCode));
    }
    // 255 bytes leave index 255 for the NUL; 300 bytes are cut to 256 and get none.
    const std::size_t n = std::min(text.size(), kTextBuffer);
    std::memcpy(errorString, text.data(), n);
    if (n < kTextBuffer) errorString[n] = '\0';
    return 0;
}

}  // namespace quorvel
