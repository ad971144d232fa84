/*
 * Both copies and scans cut their work where the ring wraps: slotOf turns a running sample number
 * into a slot, and what does not fit up to the last slot goes on at slot 0. append() moves count_
 * forward; read() and findOutside() leave the ring as it is and rely on the caller to ask for
 * samples still kept.
 */
#include "device/sample_ring.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

void SampleRing::append(const float* values, std::size_t n) {
    if (n == 0) return;
    // More than the ring holds: only the newest size() of them stay.
    if (n > slots_.size()) {
        const std::size_t dropped = n - slots_.size();
        values += dropped;
        // Skipped samples still use up their numbers, so that sample i stays in slot i mod size().
        // With 8 slots, count_ 5 and n 20, 12 are skipped and count_ becomes 17.
        count_ += static_cast<std::int64_t>(dropped);
        n = slots_.size();
    }
    const std::size_t slot = slotOf(count_);
    const std::size_t head = std::min(n, slots_.size() - slot);
    std::memcpy(slots_.data() + slot, values, head * sizeof(float));
    std::memcpy(slots_.data(), values + head, (n - head) * sizeof(float));
    count_ += static_cast<std::int64_t>(n);
}

void SampleRing::read(std::int64_t first, std::size_t n, float* out) const {
    if (n == 0) return;
    const std::size_t slot = slotOf(first);
    const std::size_t head = std::min(n, slots_.size() - slot);
    std::memcpy(out, slots_.data() + slot, head * sizeof(float));
    std::memcpy(out + head, slots_.data(), (n - head) * sizeof(float));
}

std::int64_t SampleRing::findOutside(std::int64_t first, std::int64_t end, float upper,
                                     float lower) const {
    std::int64_t index = first;
    while (index < end) {
        const std::size_t slot = slotOf(index);
        const std::size_t stretch =
            std::min(static_cast<std::size_t>(end - index), slots_.size() - slot);
        const float* begin = slots_.data() + slot;
        const float* const stop = begin + stretch;
        const float* at =
            std::find_if(begin, stop, [&](float v) { return v > upper || v < lower; });
        if (at != stop) return index + (at - begin);
        index += static_cast<std::int64_t>(stretch);
    }
    return -1;
}

}  // namespace quorvel
