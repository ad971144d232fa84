// A driver for tests: logs every call with its arguments, succeeds by default, and does what a
// test tells it (the identifier AioInit hands out, the samples a read delivers, a call that
// fails, the error texts). Install it with ScopedAioDriver.
//
// Calls are logged as text, e.g. "AioInit(AIO000)", "AioSetAiRange(1,0,0)",
// "AioSetAiSamplingClock(1,100)", "AioSetAiStopOutRangeEx(1,0,10,-10,1)",
// "AioSetAiEvent(1,7,32)" (window handle as a number), "AioGetAiSamplingDataEx(1,1000)" (the
// wanted count), "AioGetErrorString(10001)". Floats use the shortest form that reads back
// exactly; a null pointer shows as "null".
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "device/aio_driver.h"

namespace quorvel {

struct RecordedCall {
    std::string function;           // "AioSetAiRange"
    std::vector<std::string> args;  // {"1", "0", "0"}
    std::string text() const;       // "AioSetAiRange(1,0,0)"
};

// One answer of AioGetAiSamplingDataEx.
struct SampleBlock {
    std::vector<float> values;
    // The count reported back; nullopt reports the number of values written. It may be larger
    // than the wanted count (a misbehaving driver); even then no more than the wanted count of
    // values is written into the caller's buffer.
    std::optional<std::int32_t> reportedCount;
};

class RecordingDriver final : public AioDriver {
public:
    RecordingDriver() = default;

    // What was called, in order.
    std::vector<std::string> calls() const;
    std::vector<std::string> callNames() const;
    const std::vector<RecordedCall>& records() const { return records_; }
    int callCount(std::string_view function) const;
    void clearCalls() { records_.clear(); }

    // AioInit hands out this identifier (default 1).
    void setNextId(std::int16_t id) { nextId_ = id; }

    // Every read delivers min(wanted, values) of `block` ...
    void setSamples(SampleBlock block) { samples_ = std::move(block); }
    // ... unless a queued block is waiting: each read takes the next one first.
    void queueSamples(SampleBlock block) { queued_.push_back(std::move(block)); }

    // Makes `function` fail with `code`: every call, or only its nth call (1-based). On failure
    // the call has no other effect (AioInit leaves the id alone, a read writes nothing).
    void failCall(std::string function, std::int32_t code, int nthCall = 0);
    // Makes `function` fail with `code` from its nth call on.
    void failCallFrom(std::string function, std::int32_t code, int nthCall);
    void clearFailures() { failures_.clear(); }

    // AioGetErrorString writes these bytes for `code`: up to 256 of them, with a NUL after them
    // only if they are fewer than 256 (so 256 bytes fill the buffer with no NUL at all).
    void setErrorText(std::int32_t code, std::string bytes) { texts_[code] = std::move(bytes); }
    // For codes without their own text (default "error <code>").
    void setDefaultErrorText(std::optional<std::string> bytes) { defaultText_ = std::move(bytes); }

    // The last level set per output bit.
    std::map<int, int> outputs() const { return outputs_; }

    // What postTriggerCount and deliveredRateHz say of every identifier (default: nothing, as
    // the caio driver).
    void setPostTriggerCount(std::optional<std::int32_t> count) { postTriggerCount_ = count; }
    void setDeliveredRateHz(std::optional<double> rate) { deliveredRateHz_ = rate; }

    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_OVERRIDE)
    std::optional<std::int32_t> postTriggerCount(std::int16_t) override {
        return postTriggerCount_;
    }
    std::optional<double> deliveredRateHz(std::int16_t) override { return deliveredRateHz_; }

private:
    struct Failure {
        std::string function;
        std::int32_t code;
        int nthCall;
        bool andLater;
    };
    // Logs the call; returns the failure code if this call is to fail, else 0.
    std::int32_t record(std::string function, std::vector<std::string> args);

    // What a call that does not fail does besides being logged: nothing, except for these four.
    template <AioFunction F>
    using Call = std::integral_constant<AioFunction, F>;
    template <AioFunction F, typename... Args>
    std::int32_t succeed(Call<F>, const Args&...) {
        return 0;
    }
    std::int32_t succeed(Call<AioFunction::Init>, char* deviceName, std::int16_t* id);
    std::int32_t succeed(Call<AioFunction::GetAiSamplingDataEx>, std::int16_t id,
                         std::int32_t* samplingTimes, float* data);
    std::int32_t succeed(Call<AioFunction::OutputDoBit>, std::int16_t id, std::int16_t bit,
                         std::int16_t level);
    std::int32_t succeed(Call<AioFunction::GetErrorString>, std::int32_t errorCode,
                         char* errorString);

    std::vector<RecordedCall> records_;
    std::vector<Failure> failures_;
    std::map<std::string, int, std::less<>> counts_;
    std::int16_t nextId_ = 1;
    SampleBlock samples_;
    std::deque<SampleBlock> queued_;
    std::map<std::int32_t, std::string> texts_;
    std::optional<std::string> defaultText_;
    std::map<int, int> outputs_;
    std::optional<std::int32_t> postTriggerCount_;
    std::optional<double> deliveredRateHz_;
};

// Installs a driver behind the 18 functions for one scope and puts the previous one back.
class ScopedAioDriver {
public:
    explicit ScopedAioDriver(AioDriver& driver) : previous_(setActiveAioDriver(&driver)) {}
    ~ScopedAioDriver() { setActiveAioDriver(previous_); }
    ScopedAioDriver(const ScopedAioDriver&) = delete;
    ScopedAioDriver& operator=(const ScopedAioDriver&) = delete;

private:
    AioDriver* previous_;
};

}  // namespace quorvel
