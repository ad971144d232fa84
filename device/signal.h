// What channel 0 sees: a sum of parts defined in volts and seconds, so that a change of the
// sample rate does not change the signal. Sample i is taken at t = i × period from the start of
// sampling. Every part is a pure function of the sample index, so any block can be computed on
// demand and the same seed always gives the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct DcPart {
    double volts = 0.0;
};
struct NoisePart {
    double rmsVolts = 0.0;
    std::uint64_t seed = 0;
};
struct SinePart {
    double amplitudeVolts = 0.0;
    double frequencyHz = 50.0;
    double phaseDegrees = 0.0;
};
// Adds `volts` while (t − start) mod period < width, for t ≥ start.
struct PulsePart {
    double volts = 0.0;
    double periodSeconds = 3.0;
    double widthSeconds = 0.03;
    double startSeconds = 0.0;
};
struct DriftPart {
    double voltsPerSecond = 0.0;
};
// One value per line of a file, each held for `periodSeconds`; loops.
struct PlaybackPart {
    std::string path;
    double periodSeconds = 1e-4;
    std::shared_ptr<const std::vector<float>> values;
};

using SignalPart = std::variant<DcPart, NoisePart, SinePart, PulsePart, DriftPart, PlaybackPart>;

// The most parts one setting may have.
inline constexpr std::size_t kMaxSignalParts = 256;

class Signal {
public:
    Signal() = default;
    explicit Signal(std::vector<SignalPart> parts) : parts_(std::move(parts)) {}

    // out[k] = the signal at sample first + k, limited to [low, high].
    void fill(std::int64_t first, std::size_t count, double periodSeconds, double low, double high,
              float* out) const;

    const std::vector<SignalPart>& parts() const { return parts_; }

private:
    std::vector<SignalPart> parts_;
};

// About 2.5 V with a little noise and, one second after each start and then every three seconds,
// 30 ms above +10 V.
inline constexpr std::string_view kDefaultSignalSetting =
    "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=1";

struct SignalParseResult {
    std::shared_ptr<const Signal> signal;  // null when the setting is malformed
    std::string problem;                   // UTF-8, names what is wrong
};

// Parses a setting such as "dc=2.5;noise=0.05,seed=7;sine=1,freq=50;file=capture.csv". An empty
// or blank setting gives the default signal. Playback files are read here.
SignalParseResult parseSignalSetting(std::string_view setting);

// The first sample index in [first, first + count) whose value, as delivered, is above `upper`
// or below `lower`; −1 if there is none.
std::int64_t findFirstOutside(const Signal& signal, std::int64_t first, std::int64_t count,
                              double periodSeconds, double low, double high, float upper,
                              float lower);

}  // namespace quorvel
