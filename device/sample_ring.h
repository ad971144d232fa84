// The samples of one run as they arrive from a device, numbered from 0: the newest `size()` of
// them kept in a ring of slots, sample i in slot i mod size().
//
//   slots:   | i+1 ... newest | oldest kept ... i |      (the oldest kept is newest − size + 1)
//            0                ^ slot of the next sample              size − 1
//
// Every operation walks at most two contiguous stretches of slots, one on each side of the
// wrap, so that a block costs a copy or a scan, never a division per sample. Not thread-safe:
// its owner says who may call what.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

class SampleRing {
public:
    explicit SampleRing(std::size_t size) : slots_(size == 0 ? 1 : size) {}

    std::size_t size() const { return slots_.size(); }
    // How many samples were stored since the start (the next sample's index).
    std::int64_t count() const { return count_; }

    // Stores `values` as samples count() .. count() + n − 1.
    void append(const float* values, std::size_t n);
    // The slots of samples count() .. count() + n − 1 when they lie in one stretch (the wrap is
    // not among them), else null: a source writes its next n samples there itself, saving a copy,
    // and commit(n) makes them samples. Until then they are no sample's slots.
    float* tail(std::size_t n) {
        const std::size_t slot = slotOf(count_);
        return n > 0 && n <= slots_.size() - slot ? slots_.data() + slot : nullptr;
    }
    void commit(std::size_t n) { count_ += static_cast<std::int64_t>(n); }
    // out[k] = sample first + k. Every index asked for must be below count() and among the
    // newest size() samples.
    void read(std::int64_t first, std::size_t n, float* out) const;
    // The first index in [first, end) whose value is above `upper` or below `lower` (a NaN is
    // neither), −1 if none. The same limits as read().
    std::int64_t findOutside(std::int64_t first, std::int64_t end, float upper, float lower) const;

private:
    std::size_t slotOf(std::int64_t index) const {
        return static_cast<std::size_t>(index % static_cast<std::int64_t>(slots_.size()));
    }

    std::vector<float> slots_;
    std::int64_t count_ = 0;
};

}  // namespace quorvel
