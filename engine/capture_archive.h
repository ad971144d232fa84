// The capture archive: with QUORVEL_ARCHIVE=DIR, every capture whose file was closed without
// error is also kept in DIR as a copy of its bytes, a picture of the block, and one line of
// index.csv, and on Linux a sigrok session file for sigrok's viewers; QUORVEL_ARCHIVE_KEEP=N
// bounds how many captures DIR keeps. Unset, nothing of this runs. The archive runs after the
// capture file is closed and never touches it or the capture's log lines: a failure is reported
// as one more log line.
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
    // The station the index names for each capture (UTF-8; empty: none known).
    std::string station = {};
};

// From the two settings' texts (null: unset). An unset or empty folder turns the archive off.
// The station is left empty.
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

// index.csv: its header line, and the line for one capture (both UTF-8, CR LF). A line names
// the capture's source after its figures: the station, the device string, the driver and the
// sample period in microseconds (empty when unknown); a text with a comma, a quote or a line end
// is quoted as CSV quotes it.
std::string indexHeader();
// An index begun before it named the source has this header; it keeps getting lines of its own
// columns, so that its lines always match its header. A new index.csv (the old one moved aside)
// gets every column.
std::string indexHeaderWithoutSource();
enum class IndexColumns { WithSource, WithoutSource };
// The columns to append to an index that begins with `start` (its first bytes; empty: new file).
IndexColumns indexColumnsFor(std::string_view start);
std::string indexLine(const CaptureRecord& record, const LocalStamp& stamp,
                      const std::string& csvName, const std::string& pngName,
                      std::string_view station = {},
                      IndexColumns columns = IndexColumns::WithSource);

// The picture: 800 x 300 pixels, a caption above a plot of W x H pixels whose voltage range
// covers the block's values and both limits with a margin, a voltage scale at its left, the
// limits as lines labelled at its right, and below it a time axis in milliseconds from the
// trigger.
struct PictureLayout {
    int width = 800;
    int height = 300;
    CRect plot{60, 92, 60 + 628, 92 + 178};  // W x H; samples land on columns 0 .. W + 1
};
inline constexpr COLORREF kArchiveTraceColor = RGB(255, 0, 0);
inline constexpr COLORREF kArchiveMarkerColor = RGB(0, 0, 255);
inline constexpr COLORREF kArchiveLimitColor = RGB(64, 64, 64);
inline constexpr COLORREF kArchiveZeroColor = RGB(150, 150, 150);
inline constexpr COLORREF kArchiveGridColor = RGB(228, 228, 228);

// The plot's voltage range: the lowest and highest of the block's finite values and both
// limits, widened by 8 % of their span on each side (by 1 V, or 5 % of the value, when they are
// all one value). `low` is the plot's bottom row, `high` its top row.
struct VoltageRange {
    double low = -1.0;
    double high = 1.0;
};
VoltageRange archiveVoltageRange(std::span<const float> values, float upper, float lower);
// Row inside the plot (0 at the top, H at the bottom) where the voltage `v` lies, clamped to the
// plot.
int archiveRow(double v, const VoltageRange& range, int plotHeight);

// A part of the plot with a voltage range of its own; the plot's columns are shared.
struct PlotPanel {
    CRect rect;
    VoltageRange range;
};
// The plot as one panel over the full range; or, where the block's values and the limits they
// crossed (the nearer one when they crossed none) span less than a third of it, as two: the
// full range in a strip at the top, and below it those values and limits, larger, so that a
// small excursion past a limit shows.
std::vector<PlotPanel> archivePanels(std::span<const float> values, float upper, float lower,
                                     const PictureLayout& layout);

// Which limits the block leaves, judged as the board judges (above the upper limit, below the
// lower one, compared as the delivered float), and its first sample outside (-1: none).
struct ArchiveCrossing {
    bool upper = false;
    bool lower = false;
    std::int32_t first = -1;
};
ArchiveCrossing archiveCrossing(std::span<const float> values, float upper, float lower);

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

// The caption's four texts (CP932): the moment with its offset from UTC and the capture file's
// header line; the device string and the driver (empty when the record names neither); the
// block's count, lowest and highest value, pre-trigger share and sample period; which limit the
// block crossed and where its first sample outside lies, in ms from the trigger (as a sample
// number when the period is unknown).
struct ArchiveCaption {
    std::string first;
    std::string source;
    std::string details;
    std::string crossing = {};
};
ArchiveCaption archiveCaption(const CaptureRecord& record, const LocalStamp& stamp);

// The caption's source text broken into at most two lines, each at most `width` pixels wide at
// `pixelSize`: the size is the largest of 13, 11 and 10 pixels at which the whole text fits
// (a device string of 255 bytes does at 10), the lines cut between characters, after a ':' where
// one is near; a text too long even at 10 pixels has its second line cut with "…".
struct SourceLines {
    std::vector<std::string> lines;
    int pixelSize = 13;
};
SourceLines archiveSourceLines(const Picture& picture, const std::string& source, int width);

// The captured block, every sample at the trace's columns, in the panels of archivePanels with
// their voltage scales, 0 V and the limits as labelled lines; the marker (a dotted line, and a
// triangle above the plot, which shows even on the plot's edge), the time axis and the caption
// (archiveCaption's four texts, the device string on up to two lines).
Picture drawCapturePicture(const CaptureRecord& record, const LocalStamp& stamp,
                           const PictureLayout& layout = {});

class CaptureArchive {
public:
    explicit CaptureArchive(ArchiveSettings settings);
    // The archive the environment asks for, or none.
    static std::optional<CaptureArchive> fromEnvironment();

    // Writes the capture's copy, its picture, its session file (where the build writes them)
    // and its index line, then removes the oldest captures beyond the bound. Returns nothing
    // when all went well, else the log line (CP932, CR LF) that says what failed. Files already
    // written completely stay; a partial file is removed. A session file that could not be
    // written holds up nothing else. `copy`, when given, receives the copy's path once the copy
    // is whole; `copied`, when given, is called with it right then, before the picture, the
    // session file and the index.
    std::optional<std::string> archive(
        const CaptureRecord& record, std::filesystem::path* copy = nullptr,
        const std::function<void(const std::filesystem::path&)>& copied = {});

    const ArchiveSettings& settings() const { return m_settings; }

    // Reads the folder once: what it holds counts against the bound from then on, and
    // unfinished files of a run that ended go. The first archive() does it when nobody did
    // before; the program asks for it on the archive's worker as the window opens.
    void open();

    // How many of the oldest captures one capture removes at most, beyond the bound: a folder
    // far over it comes down over the next captures, none of them a long step.
    static constexpr int kRemovalsPerCapture = 8;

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
    std::optional<std::string> writeSessionFile(const CaptureRecord& record,
                                                const std::filesystem::path& path) const;
    std::optional<std::string> prune(const std::string& written);
    // Unfinished files younger than kStaleSibling at the open are looked for once more, once
    // they are old enough.
    void removeStaleSiblingsOnceMore();

    ArchiveSettings m_settings;
    bool m_opened = false;
    // The captures the folder held at the open and those written since, oldest first, less
    // those removed.
    std::set<Kept> m_kept;
    std::chrono::steady_clock::time_point m_openedAt{};
    bool m_siblingsCheckedAgain = false;
    // The folder's own modification time after this archive's last change to it: another
    // program's capture (a folder shared) changes it, and the folder is read again.
    std::optional<std::filesystem::file_time_type> m_folderTime;
    void readAgainIfChangedByOthers();
    void noteOwnChanges();
    // Names whose removal failed: reported once, then left out of the count.
    std::set<std::string> m_skipped;
};

}  // namespace quorvel
