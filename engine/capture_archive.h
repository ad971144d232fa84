// The capture archive: with QUORVEL_ARCHIVE=DIR, every capture whose file was closed without
// error is also kept in DIR as a copy of its bytes, a picture of the block, and one line of
// index.csv; QUORVEL_ARCHIVE_KEEP=N bounds how many captures DIR keeps. Unset, nothing of this
// runs. The archive runs after the capture file is closed and never touches it or the capture's
// log lines: a failure is reported as one more log line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace quorvel {

inline constexpr const char* kArchiveVariable = "QUORVEL_ARCHIVE";
inline constexpr const char* kArchiveKeepVariable = "QUORVEL_ARCHIVE_KEEP";
inline constexpr std::int64_t kDefaultArchiveKeep = 10000;

struct ArchiveSettings {
    std::filesystem::path folder;
    std::int64_t keep = kDefaultArchiveKeep;
    // The KEEP text as given when it is not a whole number of at least 1: the archive then
    // removes nothing and says so.
    std::optional<std::string> badKeep;
};

// From the two settings' texts (null: unset). An unset or empty folder turns the archive off.
std::optional<ArchiveSettings> archiveSettings(const char* folder, const char* keep);

// What one capture leaves for the archive.
struct CaptureRecord {
    std::string_view bytes;                         // the capture file's exact content
    std::chrono::system_clock::time_point endTime;  // when the end message's handling began
    std::int32_t headerIndex = 0;
    std::span<const float> values;  // the delivered block
    float upper = 0.0f;
    float lower = 0.0f;
    std::int16_t preTrigger = 0;
    // What took the block, for the picture's caption and time axis: the device string opened
    // (CP932), the driver's name, and the sampling clock in microseconds (0: unknown, no axis).
    std::string device = {};
    std::string driver = {};
    float samplePeriodMicroseconds = 0.0f;
};

// A moment in local time, to the millisecond, with the zone's offset from UTC at that moment.
struct LocalStamp {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffsetMinutes = 0;
};
LocalStamp localStamp(std::chrono::system_clock::time_point when);

// "quorvel-YYYYMMDD-HHMMSS.mmm", and "-N" after it for the Nth capture of the same millisecond
// (N >= 2).
std::string archiveBaseName(const LocalStamp& stamp, int suffix);
// ISO 8601 with milliseconds and offset: "2026-12-22T07:45:01.123+09:00".
std::string isoTime(const LocalStamp& stamp);

// index.csv: its header line, and the line for one capture (both UTF-8, CR LF).
std::string indexHeader();
std::string indexLine(const CaptureRecord& record, const LocalStamp& stamp,
                      const std::string& csvName, const std::string& pngName);

// The picture: about 800 x 300 pixels, a caption above a plot of `plotWidth` x `plotHeight`
// whose top edge is the upper limit and whose bottom edge is the lower limit, and below it a time
// axis in milliseconds from the trigger.
struct PictureLayout {
    int width = 800;
    int height = 300;
    CRect plot{16, 58, 16 + 680, 58 + 212};  // W x H; samples land on columns 0 .. W + 1
};
inline constexpr COLORREF kArchiveTraceColor = RGB(255, 0, 0);
inline constexpr COLORREF kArchiveMarkerColor = RGB(0, 0, 255);
inline constexpr COLORREF kArchiveLimitColor = RGB(64, 64, 64);

// Column, inside the plot, of the dotted marker at the header's index: where that sample is
// drawn (sample 0 at column 0, sample i at trunc(i * W / n) + 1, as the trace places it).
std::int32_t archiveMarkerColumn(std::int32_t headerIndex, std::int32_t delivered, int plotWidth);

// Column, inside the plot, where the time `ms` milliseconds from the trigger (the header's
// sample) lies, with samples `periodMicroseconds` apart; as a sample there would be drawn.
std::int32_t archiveTimeColumn(double ms, std::int32_t headerIndex, std::int32_t delivered,
                               float periodMicroseconds, int plotWidth);
// The step between the time axis's ticks: 1, 2 or 5 times a power of ten milliseconds, the
// smallest that puts at most ten steps across `spanMs`.
double archiveTickStep(double spanMs);

// The caption's three texts (CP932): the moment with its offset from UTC and the capture file's
// header line; the device string and the driver (empty when the record names neither); the
// block's count, lowest and highest value, pre-trigger share and sample period.
struct ArchiveCaption {
    std::string first;
    std::string source;
    std::string details;
};
ArchiveCaption archiveCaption(const CaptureRecord& record, const LocalStamp& stamp);

// The captured block drawn with the trace's arithmetic, every sample, the limits, the marker (a
// dotted line, and a triangle above the plot, which shows even on the plot's edge), the time axis
// and the caption (the time with its offset from UTC, the capture file's header line, the device
// and driver, the block's figures and the sample period).
Picture drawCapturePicture(const CaptureRecord& record, const LocalStamp& stamp,
                           const PictureLayout& layout = {});

class CaptureArchive {
public:
    explicit CaptureArchive(ArchiveSettings settings);
    // The archive the environment asks for, or none.
    static std::optional<CaptureArchive> fromEnvironment();

    // Writes the capture's copy, its picture and its index line, then removes the oldest
    // captures beyond the bound. Returns nothing when all went well, else the log line (CP932,
    // CR LF) that says what failed. Files already written completely stay; a partial file is
    // removed. `copy`, when given, receives the copy's path once the copy is whole; `copied`,
    // when given, is called with it right then, before the picture and the index.
    std::optional<std::string> archive(
        const CaptureRecord& record, std::filesystem::path* copy = nullptr,
        const std::function<void(const std::filesystem::path&)>& copied = {});

    const ArchiveSettings& settings() const { return m_settings; }

private:
    // Unfinished files of the program older than this are removed.
    static constexpr std::chrono::seconds kStaleSibling{60};

    struct Kept {
        std::string stamp;  // "YYYYMMDD-HHMMSS.mmm"
        int suffix = 1;
        std::string base;  // the file name without its extension
        bool operator<(const Kept& other) const;
    };
    std::vector<Kept> scanFolder() const;
    std::optional<std::string> prune(const std::string& written);

    ArchiveSettings m_settings;
    bool m_cleaned = false;
    // Names whose removal failed: reported once, then left out of the count.
    std::set<std::string> m_skipped;
};

}  // namespace quorvel
