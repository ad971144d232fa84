// The ring the board on libsigrok keeps a run's samples in: every block it reads and every scan
// of the window, at every position around its wrap, against the whole stream kept beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "device/sample_ring.h"

namespace quorvel::test {
namespace {

// Sample i of the stream: mostly inside ±1, with values on the limits, just beyond them, far
// beyond them and a NaN spread so that every stretch of a small ring holds some of each.
float sampleAt(std::int64_t i) {
    switch (i % 11) {
        case 3:
            return 1.0f;  // on the upper limit: inside
        case 5:
            return std::nextafter(1.0f, 2.0f);
        case 7:
            return -1.0f;  // on the lower limit: inside
        case 8:
            return std::numeric_limits<float>::quiet_NaN();  // neither above nor below
        default:
            break;
    }
    if (i % 13 == 4) return -5.0f;
    return static_cast<float>(i % 17) / 20.0f - 0.4f;
}

// What the board compares a sample with.
std::int64_t referenceFind(const std::vector<float>& stream, std::int64_t first, std::int64_t end,
                           float upper, float lower) {
    for (std::int64_t i = first; i < end; ++i) {
        const float v = stream[static_cast<std::size_t>(i)];
        if (v > upper || v < lower) return i;
    }
    return -1;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
    }
    return true;
}

struct RingRow {
    const char* description;
    std::size_t size;
    std::vector<std::size_t> pieces;  // appended one after the other
};

void PrintTo(const RingRow& row, std::ostream* os) { *os << row.description; }

class SampleRingTable : public ::testing::TestWithParam<RingRow> {};

// After every piece, appended or written in place: each block the ring still holds reads as the
// stream, and each scan of a stretch of it finds what a scan of the stream finds, for a window
// that some samples leave and for one that none leaves.
TEST_P(SampleRingTable, EveryBlockAndEveryScanMatchTheStreamAtEveryPositionOfTheWrap) {
    const RingRow& row = GetParam();
    SampleRing ring(row.size);
    std::vector<float> stream;
    for (std::size_t p = 0; p < row.pieces.size(); ++p) {
        const std::size_t piece = row.pieces[p];
        std::vector<float> values;
        for (std::size_t k = 0; k < piece; ++k)
            values.push_back(sampleAt(static_cast<std::int64_t>(stream.size() + k)));
        // Every other piece is written in place when its slots lie in one stretch.
        const std::size_t slot = stream.size() % row.size;
        float* const tail = ring.tail(piece);
        EXPECT_EQ(tail != nullptr, piece > 0 && slot + piece <= row.size)
            << "the next " << piece << " slots from slot " << slot;
        if (tail != nullptr && p % 2 == 1) {
            std::copy(values.begin(), values.end(), tail);
            ring.commit(piece);
        } else {
            ring.append(values.data(), values.size());
        }
        stream.insert(stream.end(), values.begin(), values.end());
        ASSERT_EQ(ring.count(), static_cast<std::int64_t>(stream.size()));

        const std::int64_t count = ring.count();
        const std::int64_t oldest =
            std::max<std::int64_t>(0, count - static_cast<std::int64_t>(row.size));
        for (std::int64_t first = oldest; first <= count; ++first) {
            for (std::int64_t end = first; end <= count; ++end) {
                const auto n = static_cast<std::size_t>(end - first);
                std::vector<float> block(n + 1, 99.0f);
                ring.read(first, n, block.data());
                EXPECT_EQ(block[n], 99.0f) << "wrote past the block: " << first << " + " << n;
                block.resize(n);
                const std::vector<float> expected(stream.begin() + first, stream.begin() + end);
                EXPECT_TRUE(sameBits(block, expected)) << "block " << first << " + " << n;
                for (const auto& [upper, lower] :
                     {std::pair{1.0f, -1.0f}, std::pair{10.0f, -10.0f}}) {
                    EXPECT_EQ(ring.findOutside(first, end, upper, lower),
                              referenceFind(stream, first, end, upper, lower))
                        << "scan of [" << first << ", " << end << ") at ±" << upper;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleRingTable,
    ::testing::Values(
        RingRow{"single samples round the ring twice", 5, std::vector<std::size_t>(12, 1)},
        RingRow{"pieces that end exactly on the wrap", 8, {4, 4, 8, 8}},
        RingRow{"pieces that straddle the wrap", 8, {3, 7, 6, 5, 9}},
        RingRow{"a piece as long as the ring, from a position inside it", 7, {2, 7, 7}},
        RingRow{"a piece longer than the ring keeps its newest samples", 6, {1, 15, 2, 13}},
        RingRow{"empty pieces change nothing", 4, {0, 3, 0, 0, 5, 0}},
        RingRow{"a ring of one slot", 1, {1, 3, 1}}));

// A ring the size the board uses holds a block that crosses its wrap.
TEST(SampleRing, ABlockAcrossTheWrapOfALargeRingReadsInOrder) {
    constexpr std::size_t kSize = 262'144 + 16'384;
    SampleRing ring(kSize);
    std::vector<float> piece(1000);
    std::int64_t next = 0;
    while (ring.count() < static_cast<std::int64_t>(kSize) + 500) {
        for (float& v : piece) v = static_cast<float>(next++);
        ring.append(piece.data(), piece.size());
    }
    const std::int64_t first = static_cast<std::int64_t>(kSize) - 300;
    std::vector<float> block(1000);
    ring.read(first, block.size(), block.data());
    for (std::size_t k = 0; k < block.size(); ++k)
        ASSERT_EQ(block[k], static_cast<float>(first + static_cast<std::int64_t>(k))) << k;
    EXPECT_EQ(ring.findOutside(first, first + 1000, static_cast<float>(kSize) + 10.0f, -1.0f),
              static_cast<std::int64_t>(kSize) + 11);
}

}  // namespace
}  // namespace quorvel::test
