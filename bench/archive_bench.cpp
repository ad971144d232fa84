// The capture archive's cost per capture, for a block of 1000 values like the default signal's
// limit-over: the copy, the picture (drawn and encoded), on Linux the sigrok session file, and
// the index line, written into a folder that holds its bound of captures, so that every write
// also removes the oldest one; and the same at the default bound, with the folder at it and ten
// times over it.
// Runs on Qt's offscreen platform (the picture's text needs the toolkit's fonts).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "device/session_file.h"
#include "engine/capture_archive.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    std::vector<float> values;
    std::string bytes;  // as the capture file holds it
};

// 2.5 V with a little noise, clipped at +10.24 V from sample 500 on.
Block defaultBlock() {
    Block b;
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int i = 0; i < 1000; ++i) b.values.push_back(i < 500 ? 2.5f + noise(random) : 10.24f);
    b.bytes = J("ポストトリガ開始位置：") + "500\r\n";
    for (float v : b.values) b.bytes += quorvel::formatFixed5_3(v) + "\r\n";
    return b;
}

fs::path freshFolder() {
    std::string dir = (fs::temp_directory_path() / "quorvel-archive-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return {};
    return dir;
}

// One archive write per iteration, each one millisecond after the one before.
void BM_ArchiveWrite(benchmark::State& state) {
    const Block block = defaultBlock();
    const fs::path folder = freshFolder();
    const auto keep = static_cast<std::int64_t>(state.range(0));
    quorvel::CaptureArchive archive(quorvel::ArchiveSettings{folder, keep, std::nullopt});
    auto when = std::chrono::system_clock::now();
    const auto write = [&] {
        when += std::chrono::milliseconds(1);
        return archive.archive({block.bytes, when, 500, block.values, 10.0f, -10.0f, 50});
    };
    for (std::int64_t i = 0; i < keep; ++i) write();  // the folder at its bound
    for (auto _ : state) {
        if (write()) state.SkipWithError("the archive write failed");
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_ArchiveWrite)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first write of a run into a folder that already holds 10 000 captures: the archive reads
// the folder once to know what its bound counts.
void BM_ArchiveFirstWriteIntoAFullFolder(benchmark::State& state) {
    const Block block = defaultBlock();
    const fs::path folder = freshFolder();
    const quorvel::ArchiveSettings settings{folder, quorvel::kDefaultArchiveKeep, std::nullopt};
    auto when = std::chrono::system_clock::now();
    {
        quorvel::CaptureArchive archive(settings);
        archive.archive({block.bytes, when, 500, block.values, 10.0f, -10.0f, 50});
        const auto stamp = quorvel::localStamp(when);
        for (int i = 2; i <= quorvel::kDefaultArchiveKeep; ++i) {
            for (const char* extension : {".csv", ".png"}) {
                std::FILE* f = std::fopen(
                    (folder / (quorvel::archiveBaseName(stamp, i) + extension)).c_str(), "wb");
                if (f != nullptr) std::fclose(f);
            }
        }
    }
    for (auto _ : state) {
        quorvel::CaptureArchive archive(settings);
        when += std::chrono::seconds(1);
        if (archive.archive({block.bytes, when, 500, block.values, 10.0f, -10.0f, 50})) {
            state.SkipWithError("the archive write failed");
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_ArchiveFirstWriteIntoAFullFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Empty files named like `count` captures (copy and picture) one second apart from `from`: an
// archive folder that holds them, made far faster than by archive writes.
void fillWithCaptures(const fs::path& folder, std::chrono::system_clock::time_point from,
                      int count) {
    for (int i = 0; i < count; ++i) {
        const std::string base =
            quorvel::archiveBaseName(quorvel::localStamp(from + std::chrono::seconds(i)), 1);
        for (const char* extension : {".csv", ".png"}) {
            std::FILE* f = std::fopen((folder / (base + extension)).c_str(), "wb");
            if (f != nullptr) std::fclose(f);
        }
    }
}

// One capture's archive write at the default bound (10 000 captures, 20 000 files, in the
// folder), after the first write of the run (which reads the folder) outside the timing; the
// slowest write is reported as max_ms.
void BM_ArchiveWriteAtTheDefaultBound(benchmark::State& state) {
    const Block block = defaultBlock();
    const fs::path folder = freshFolder();
    const auto keep = quorvel::kDefaultArchiveKeep;
    const auto held = static_cast<int>(state.range(0));
    auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    fillWithCaptures(folder, when, held);
    when = std::chrono::system_clock::now();
    quorvel::CaptureArchive archive(quorvel::ArchiveSettings{folder, keep, std::nullopt});
    const auto write = [&] {
        when += std::chrono::milliseconds(1);
        return archive.archive({block.bytes, when, 500, block.values, 10.0f, -10.0f, 50});
    };
    write();  // the run's first write: the folder is read
    double slowest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (write()) state.SkipWithError("the archive write failed");
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    }
    state.counters["max_ms"] = slowest;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
// held: the captures in the folder when the run starts (the bound, and ten times the bound).
BENCHMARK(BM_ArchiveWriteAtTheDefaultBound)
    ->ArgName("held")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The picture alone: drawn and encoded, not written.
void BM_ArchivePicture(benchmark::State& state) {
    const Block block = defaultBlock();
    const quorvel::CaptureRecord record{
        block.bytes, std::chrono::system_clock::now(), 500, block.values, 10.0f, -10.0f, 50};
    const quorvel::LocalStamp stamp = quorvel::localStamp(record.endTime);
    for (auto _ : state) {
        auto png = quorvel::drawCapturePicture(record, stamp).png();
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_ArchivePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The session file alone: made by libsigrok's output module and read back, not written to the
// archive's folder.
void BM_ArchiveSessionFile(benchmark::State& state) {
    const Block block = defaultBlock();
    if (!quorvel::sessionFilesAvailable()) state.SkipWithError("no session files in this build");
    for (auto _ : state) {
        auto file = quorvel::sigrokSessionFile("AIO000", 10000, block.values);
        if (!file.bytes) state.SkipWithError("the session file failed");
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_ArchiveSessionFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
