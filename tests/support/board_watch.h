// Watches a board through its events: which devices are sampling and the level of every output
// bit, as the board announced them. Hand `events()` to the board's options; the watch must
// outlive the board.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "device/board_core.h"

namespace quorvel::test {

class BoardWatch {
public:
    BoardEvents events() {
        return BoardEvents{
            .outputChanged =
                [this](std::string_view device, int bit, int level) {
                    const std::lock_guard guard(mutex_);
                    std::uint32_t& bits = outputs_[std::string(device)];
                    bits = level != 0 ? (bits | (1u << bit)) : (bits & ~(1u << bit));
                },
            .samplingChanged =
                [this](std::string_view device, bool sampling) {
                    const std::lock_guard guard(mutex_);
                    sampling_[std::string(device)] = sampling;
                },
        };
    }

    std::uint32_t outputBits(std::string_view device) const {
        const std::lock_guard guard(mutex_);
        const auto it = outputs_.find(device);
        return it == outputs_.end() ? 0 : it->second;
    }

    bool isSampling(std::string_view device) const {
        const std::lock_guard guard(mutex_);
        const auto it = sampling_.find(device);
        return it != sampling_.end() && it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint32_t, std::less<>> outputs_;
    std::map<std::string, bool, std::less<>> sampling_;
};

}  // namespace quorvel::test
