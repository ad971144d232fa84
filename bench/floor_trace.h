// The picture both floor programs draw ten times a second, the program's free-run picture in its
// plainest form: the newest 1000 samples of the default signal (2.5 V with noise, 10,000 samples a
// second, a pulse to 11.5 V of 30 ms every 3 s after the first second), every fifth from sample 1
// drawn as a red line between the limits -10 and +10 V across a band of the given size.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace floor_trace {

constexpr int kBlock = 1000;
constexpr int kStep = 5;
constexpr double kRate = 10000.0;
constexpr double kUpper = 10.0;
constexpr double kLower = -10.0;

// The band's y for each drawn point (kBlock / kStep of them), for a band `height` pixels high.
class Trace {
public:
    explicit Trace(int height) : height_(height), start_(std::chrono::steady_clock::now()) {}

    std::vector<int> next()
    {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const long first = static_cast<long>(now * kRate) - kBlock;
        std::vector<int> ys;
        ys.reserve(kBlock / kStep);
        for (int i = 1; i < kBlock; i += kStep) {
            const double t = static_cast<double>(first + i) / kRate;
            double v = 2.5 + noise_(rng_);
            if (t > 1.0 && std::fmod(t, 3.0) < 0.03) v += 9.0;
            v = std::clamp(v, kLower, kUpper);
            ys.push_back(static_cast<int>((kUpper - v) / (kUpper - kLower) * (height_ - 1) + 0.5));
        }
        return ys;
    }

private:
    int height_;
    std::chrono::steady_clock::time_point start_;
    std::mt19937 rng_{1};
    std::normal_distribution<double> noise_{0.0, 0.02};
};

// x of drawn point `i` in a band `width` pixels wide.
inline int xOf(int i, int width)
{
    return static_cast<int>(static_cast<long>(i) * (width - 1) / (kBlock / kStep - 1));
}

}  // namespace floor_trace
