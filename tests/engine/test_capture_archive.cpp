#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
// The capture archive: copies, pictures and index lines after limit-overs, its failures, its
// bound, and its names and times.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "device/aio.h"
#include "engine/capture_archive.h"
#include "engine/station_mqtt.h"
#include "engine/station_name.h"
#include "engine/trace_math.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    return out;
}

// Names of the archive's own kind ("quorvel-…") in the folder with the given extension, sorted.
std::vector<std::string> namesIn(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == extension && name.rfind("quorvel-", 0) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a command prints on its standard output (its errors dropped), and nothing else.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The fields of one CSV line, with quoted fields unquoted.
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

system_clock::time_point at(int y, unsigned m, unsigned d, int h, int min, int s, int ms) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s} +
           milliseconds{ms};
}

// Each test runs in a folder of its own: the capture file lands in the current directory.
class InFolder : public EngineTest {
protected:
    void SetUp() override {
        previous = fs::current_path();
        std::string dir = (fs::temp_directory_path() / "quorvel-archive-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        folder = dir;
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Initializes, starts an inspection, then runs `body` with the display timer off (its
    // reads would take the queued blocks).
    void inspect(const std::function<void()>& body) {
        runDialog(dlg, [&] {
            dlg.OnBnClickedInitialize();
            dlg.OnBnClickedInspect();
            dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
            body();
        });
    }
    void useArchive(const fs::path& dir, std::int64_t keep = kDefaultArchiveKeep) {
        dlg.m_station.parts.archive =
            CaptureArchive(ArchiveSettings{dir, keep, std::nullopt, "line3-st2"});
    }

    fs::path previous;
    fs::path folder;
};

// The pixels of an archived picture, at plot coordinates.
class PlotPixels {
public:
    explicit PlotPixels(const fs::path& png) : image(QString::fromStdString(png.string())) {}
    bool loaded() const { return !image.isNull(); }
    QRgb at(int x, int y) const { return image.pixel(layout.plot.left + x, layout.plot.top + y); }
    // Columns of the plot (0 .. W + 1) holding a pixel of exactly this colour.
    std::set<int> columnsWith(QRgb color) const {
        std::set<int> columns;
        for (int x = 0; x <= layout.plot.Width() + 1; ++x) {
            for (int y = 0; y < layout.plot.Height(); ++y) {
                if (at(x, y) == color) columns.insert(x);
            }
        }
        return columns;
    }

    PictureLayout layout;
    QImage image;
};

// The plot's row (0 at its top) of `v` in each panel of the picture of `values`.
std::vector<int> plotRows(std::span<const float> values, float upper, float lower, float v) {
    const PictureLayout layout;
    std::vector<int> rows;
    for (const PlotPanel& panel : archivePanels(values, upper, lower, layout)) {
        rows.push_back(panel.rect.top - layout.plot.top +
                       archiveRow(v, panel.range, panel.rect.Height()));
    }
    return rows;
}

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

// ---- after limit-overs ------------------------------------------------------------------------

TEST_F(InFolder, EachLimitOverKeepsItsBytesItsPictureAndAnIndexLine) {
    // Block 1: 0 V, one excursion at sample 3 (no trace that draws every fifth sample shows it)
    // and above the upper limit from sample 500 on. Block 2: fewer values, the trigger at 0.
    // Block 3: below the lower limit from sample 500 on.
    std::vector<float> first(1000, 0.0f);
    first[3] = 9.0f;
    std::fill(first.begin() + 500, first.end(), 12.0f);
    std::vector<float> third(1000, 1.0f);
    std::fill(third.begin() + 500, third.end(), -12.0f);
    struct Capture {
        std::vector<float> values;
        int headerIndex;
    };
    const std::vector<Capture> captures = {
        {first, 500}, {std::vector<float>(400, 2.0f), 0}, {third, 500}};
    for (const Capture& c : captures) driver.queueSamples({c.values, std::nullopt});

    const fs::path archive = folder / "kept" / "archive";  // made when first needed
    useArchive(archive);
    std::vector<std::string> copies;
    inspect([&] {
        for (std::size_t i = 0; i < captures.size(); ++i) {
            SCOPED_TRACE(i + 1);
            dlg.SendMessage(AIOM_AIE_END);
            finishHandedWork(dlg);
            EXPECT_EQ(controlText(IDC_LOG), cp("リミットオーバーが発生しました\r\n"));
            const auto now = namesIn(archive, ".csv");
            ASSERT_EQ(now.size(), i + 1);
            const auto fresh = std::find_if(now.begin(), now.end(), [&](const std::string& n) {
                return std::find(copies.begin(), copies.end(), n) == copies.end();
            });
            ASSERT_NE(fresh, now.end());
            EXPECT_EQ(readFile(archive / *fresh), readFile("Quorvel.csv"));
            copies.push_back(*fresh);
        }
    });
    EXPECT_EQ(std::set<std::string>(copies.begin(), copies.end()).size(), 3u);
    EXPECT_EQ(namesIn(archive, ".png").size(), 3u);

    const auto index = lines(readFile(archive / "index.csv"));
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[0] + "\r\n", indexHeader());
    for (std::size_t i = 0; i < captures.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const auto f = fields(index[i + 1]);
        ASSERT_EQ(f.size(), 14u);
        EXPECT_EQ(f[1], std::to_string(captures[i].headerIndex));
        EXPECT_EQ(f[2], std::to_string(captures[i].values.size()));
        EXPECT_EQ(f[5] + "," + f[6] + "," + f[7], "10.000,-10.000,50");
        EXPECT_EQ(f[8], copies[i]);
        EXPECT_EQ(fs::path(f[9]).stem(), fs::path(copies[i]).stem());
        // Where it came from: the station, the device opened, the driver, the clock.
        EXPECT_EQ(f[10] + "," + f[11] + "," + f[12] + "," + f[13],
                  "line3-st2,AIO000,simulated,100");

        const PlotPixels picture(archive / f[9]);
        ASSERT_TRUE(picture.loaded());
        EXPECT_EQ(picture.image.width(), 800);
        EXPECT_EQ(picture.image.height(), 300);
        const int w = picture.layout.plot.Width();
        const int h = picture.layout.plot.Height();
        const auto n = static_cast<std::int32_t>(captures[i].values.size());
        // The marker stands in one column, where the header's sample is drawn, dotted from
        // the top row.
        const int xm = archiveMarkerColumn(captures[i].headerIndex, n, w);
        EXPECT_EQ(picture.columnsWith(kBlue), std::set<int>{xm});
        EXPECT_EQ(picture.at(xm, 0), kBlue);
        EXPECT_NE(picture.at(xm, 3), kBlue);
        // The trace passes through every sample's point, in the trace's red.
        const float xs = horizontalScale(w, n);
        (void)h;
        for (std::int32_t s = 1; s < n; s += 1) {
            if (sampleColumn(s, xs) == xm) continue;  // the marker is drawn over it
            const float v = captures[i].values[static_cast<std::size_t>(s)];
            for (const int y : plotRows(captures[i].values, 10.0f, -10.0f, v)) {
                ASSERT_EQ(picture.at(sampleColumn(s, xs), y), kRed) << "sample " << s;
            }
        }
    }
    // The excursion at sample 3 reaches the row of 9 V.
    const PlotPixels firstPicture(archive / fields(index[1])[9]);
    const int row9 = plotRows(captures[0].values, 10.0f, -10.0f, 9.0f).front();
    EXPECT_LT(row9, plotRows(captures[0].values, 10.0f, -10.0f, 0.0f).front() - 50);
    EXPECT_EQ(
        firstPicture.at(sampleColumn(3, horizontalScale(firstPicture.layout.plot.Width(), 1000)),
                        row9),
        kRed);
}

TEST_F(InFolder, TheIndexAndPictureRecordTheTriggerAsArmedNotAsChangedSince) {
    std::vector<float> block(1000, 3.0f);
    std::fill(block.begin() + 500, block.end(), 12.0f);
    driver.queueSamples({block, std::nullopt});
    const fs::path archive = folder / "archive";
    useArchive(archive);
    inspect([&] {  // armed at +/-10 V and 50 %
        dlg.m_fUpperLimit = 4.0f;
        dlg.m_fLowerLimit = -4.0f;
        dlg.m_nPreTrigger = 30;
        dlg.SendMessage(AIOM_AIE_END);
        finishHandedWork(dlg);
    });
    const auto index = lines(readFile(archive / "index.csv"));
    ASSERT_EQ(index.size(), 2u);
    const auto f = fields(index[1]);
    ASSERT_GE(f.size(), 10u);
    EXPECT_EQ(f[5] + "," + f[6] + "," + f[7], "10.000,-10.000,50");
    // The picture's range covers the armed limits: 3 V lies where +/-10 V puts it.
    const PlotPixels picture(archive / f[9]);
    ASSERT_TRUE(picture.loaded());
    const int column = sampleColumn(100, horizontalScale(picture.layout.plot.Width(), 1000));
    const int armed = plotRows(block, 10.0f, -10.0f, 3.0f).front();
    const int changed = plotRows(block, 4.0f, -4.0f, 3.0f).front();
    ASSERT_NE(armed, changed);
    EXPECT_EQ(picture.at(column, armed), kRed);
    EXPECT_NE(picture.at(column, changed), kRed);
}

// The index gives the period the samples came at: the board's delivered rate where it knows one
// (a sigrok device set to its nearest rate), else the clock the program set.
TEST_F(InFolder, TheIndexGivesThePeriodOfTheRateTheBoardDelivered) {
    using Row = std::pair<std::optional<double>, const char*>;  // the rate, the period in us
    for (const auto& [rate, period] : {Row{std::nullopt, "100"}, Row{4000.0, "250"},
                                       Row{10000.0, "100"}}) {
        SCOPED_TRACE(period);
        RecordingDriver local;
        ScopedAioDriver use(local);
        local.setDeliveredRateHz(rate);
        local.queueSamples({std::vector<float>(1000, 12.0f), std::nullopt});
        const fs::path archive = folder / ("archive-" + std::string(period) +
                                           (rate ? "-rate" : ""));
        CQuorvelDlg d;
        d.m_station.parts.archive = CaptureArchive(ArchiveSettings{archive, 10, std::nullopt});
        runDialog(d, [&] {
            d.OnBnClickedInitialize();
            d.OnBnClickedInspect();
            d.KillTimer(CQuorvelDlg::kDisplayTimer);
            d.SendMessage(AIOM_AIE_END);
            finishHandedWork(d);
        });
        const auto index = lines(readFile(archive / "index.csv"));
        ASSERT_EQ(index.size(), 2u);
        const auto names = fields(index[0]);
        const auto column =
            std::find(names.begin(), names.end(), "sample_period_us") - names.begin();
        const auto f = fields(index[1]);
        ASSERT_LT(static_cast<std::size_t>(column), f.size());
        EXPECT_EQ(f[static_cast<std::size_t>(column)], period);
    }
}

TEST_F(InFolder, ACaptureThatEndedEarlyIsNotArchived) {
    for (const bool readFails : {false, true}) {
        SCOPED_TRACE(readFails ? "the read fails" : "the capture file cannot be created");
        std::error_code ignored;
        fs::remove_all("Quorvel.csv", ignored);
        RecordingDriver local;
        ScopedAioDriver use(local);
        local.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
        if (readFails) {
            local.failCall("AioGetAiSamplingDataEx", 7);
        } else {
            fs::create_directory("Quorvel.csv");
        }
        CQuorvelDlg d;
        d.m_station.parts.archive =
            CaptureArchive(ArchiveSettings{folder / "archive", 10, std::nullopt});
        runDialog(d, [&] {
            d.OnBnClickedInitialize();
            d.OnBnClickedInspect();
            d.KillTimer(CQuorvelDlg::kDisplayTimer);
            d.SendMessage(AIOM_AIE_END);
            finishHandedWork(d);
        });
        EXPECT_FALSE(d.m_bMarkerReady);
        EXPECT_FALSE(fs::exists(folder / "archive"));
    }
}

// ---- failures ---------------------------------------------------------------------------------

// Limits the size of every file this process writes, so that a write past it fails as on a full
// disk; restored when the scope ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

TEST_F(InFolder, AFailingArchiveLeavesTheCaptureAndAddsOneLogLine) {
    const std::vector<float> block(1000, 1.0f);
    const std::string capture = cp("ポストトリガ開始位置：500\r\n") + [] {
        std::string s;
        for (int i = 0; i < 1000; ++i) s += "1.000\r\n";
        return s;
    }();
    struct Row {
        const char* what;
        std::function<fs::path()> prepare;  // returns the archive folder
        const char* line;                   // the log line after the limit-over line, UTF-8
        bool needsNonRoot = false;
    };
    const Row rows[] = {
        {"the folder is a file",
         [] {
             std::ofstream("plain") << "x";
             return fs::path("plain");
         },
         "アーカイブの保存に失敗しました：フォルダを作成できません：plain：フォルダではありません"},
        {"the folder lies below a file",
         [] {
             std::ofstream("plain") << "x";
             return fs::path("plain/archive");
         },
         "アーカイブの保存に失敗しました：フォルダを作成できません：plain/"
         "archive：フォルダではありません"},
        {"the index is a folder",
         [] {
             fs::create_directories("archive/index.csv");
             return fs::path("archive");
         },
         "アーカイブの保存に失敗しました：索引ファイルに追記できません：archive/"
         "index.csv：同じ名前のフォルダがあります"},
        {"no permission",
         [] {
             fs::create_directory("locked");
             fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
             return fs::path("locked/archive");
         },
         "アーカイブの保存に失敗しました：フォルダを作成できません：locked/"
         "archive：アクセスが拒否されました",
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.needsNonRoot && geteuid() == 0) continue;  // root writes anywhere
        std::error_code ignored;
        fs::remove_all("plain", ignored);
        fs::remove_all("archive", ignored);
        fs::remove("Quorvel.csv", ignored);
        RecordingDriver local;
        ScopedAioDriver use(local);
        local.setSamples({block, std::nullopt});
        CQuorvelDlg d;
        d.m_station.parts.archive = CaptureArchive(ArchiveSettings{r.prepare(), 10, std::nullopt});
        runDialog(d, [&] {
            d.OnBnClickedInitialize();
            d.OnBnClickedInspect();
            d.KillTimer(CQuorvelDlg::kDisplayTimer);
            d.SendMessage(AIOM_AIE_END);
            finishHandedWork(d);
            CWnd* log = d.GetDlgItem(IDC_LOG);
            ASSERT_NE(log, nullptr);
            EXPECT_EQ(log->GetWindowText(),
                      cp("リミットオーバーが発生しました\r\n") + cp(r.line) + "\r\n");
        });
        EXPECT_EQ(readFile("Quorvel.csv"), capture);
        EXPECT_TRUE(d.m_bMarkerReady);
        fs::permissions("locked", fs::perms::owner_all, ignored);
    }
}

TEST_F(InFolder, AFullDiskKeepsWhatWasWrittenWholeAndRemovesWhatWasCut) {
    // 10 values: the capture file and its copy are under 100 bytes; the picture is larger.
    driver.setSamples({std::vector<float>(10, 1.0f), std::nullopt});
    useArchive(folder / "archive");
    std::string log;
    inspect([&] {
        const FileSizeLimit limit(200);
        dlg.SendMessage(AIOM_AIE_END);
        finishHandedWork(dlg);
        log = controlText(IDC_LOG);
    });
    const auto copies = namesIn(folder / "archive", ".csv");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(folder / "archive" / copies[0]), readFile("Quorvel.csv"));
    EXPECT_TRUE(namesIn(folder / "archive", ".png").empty()) << "a cut picture stays";
    EXPECT_FALSE(fs::exists(folder / "archive" / "index.csv"));
    const std::string png = fs::path(copies[0]).stem().string() + ".png";
    EXPECT_EQ(log, cp("リミットオーバーが発生しました\r\n") +
                       cp("アーカイブの保存に失敗しました：画像ファイルを書き込めません：") +
                       (folder / "archive" / png).string() +
                       cp("：ディスクの空きがありません\r\n"));
}

// ---- the bound --------------------------------------------------------------------------------

class Archive : public testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quorvel-archive-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        folder = dir;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static std::string bytesOf(int i) { return "capture " + std::to_string(i) + "\r\n"; }
    std::optional<std::string> keep(CaptureArchive& archive, int i, system_clock::time_point when) {
        const std::string bytes = bytesOf(i);
        kept.push_back(bytes);  // the record only borrows its bytes
        return archive.archive({kept.back(), when, 0, values, 1.0f, -1.0f, 50});
    }
    void touch(const std::string& name) { std::ofstream(folder / name) << "old"; }

    fs::path folder;
    std::deque<std::string> kept;
    std::vector<float> values = std::vector<float>(10, 0.5f);
};

TEST_F(Archive, TheBoundRemovesTheOldestCapturesAndKeepsEveryIndexLine) {
    // A capture from an earlier run, and files that are not the archive's.
    touch("quorvel-20200101-000000.000.csv");
    touch("quorvel-20200101-000000.000.png");
    touch("notes.txt");
    touch("quorvel-mine.csv");
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    const auto start = at(2026, 12, 22, 7, 59, 59, 990);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(keep(archive, i, start + milliseconds(10 * i)), std::nullopt);
    }
    const auto csv = namesIn(folder, ".csv");
    const auto png = namesIn(folder, ".png");
    ASSERT_EQ(png.size(), 2u);
    EXPECT_EQ(csv, (std::vector<std::string>{fs::path(png[0]).stem().string() + ".csv",
                                             fs::path(png[1]).stem().string() + ".csv",
                                             "quorvel-mine.csv"}));
    EXPECT_EQ(readFile(folder / csv[0]), bytesOf(2));
    EXPECT_EQ(readFile(folder / csv[1]), bytesOf(3));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_EQ(lines(readFile(folder / "index.csv")).size(), 5u);
}

TEST_F(Archive, AClockSetBackNeverRemovesTheCaptureJustWritten) {
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    const auto start = at(2026, 12, 22, 8, 0, 0, 0);
    EXPECT_EQ(keep(archive, 0, start + hours(1)), std::nullopt);
    EXPECT_EQ(keep(archive, 1, start + hours(2)), std::nullopt);
    EXPECT_EQ(keep(archive, 2, start), std::nullopt);  // named older than both
    const auto csv = namesIn(folder, ".csv");
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(readFile(folder / csv[0]), bytesOf(2));
    EXPECT_EQ(readFile(folder / csv[1]), bytesOf(1));
}

TEST_F(Archive, CapturesOfOneMillisecondGetSuffixesAndNeverOverwrite) {
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    const auto when = at(2026, 12, 22, 7, 45, 1, 123);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(keep(archive, i, when), std::nullopt);
    const std::string base = archiveBaseName(localStamp(when), 1);
    // The oldest of the three went to the bound of 2; the other two keep their own bytes.
    EXPECT_FALSE(fs::exists(folder / (base + ".csv")));
    EXPECT_EQ(readFile(folder / (base + "-2.csv")), bytesOf(1));
    EXPECT_EQ(readFile(folder / (base + "-3.csv")), bytesOf(2));
    EXPECT_TRUE(fs::exists(folder / (base + "-3.png")));
}

// A folder far over its bound (an earlier run with a larger one) comes down over the next
// captures, each removing at most a few of the oldest, never in one long step.
TEST_F(Archive, AFolderFarOverItsBoundComesDownAFewOldestAtEachCapture) {
    constexpr int kOld = 30;
    const auto old = at(2020, 1, 1, 0, 0, 0, 0);
    std::vector<std::string> olds;
    for (int i = 0; i < kOld; ++i) {
        olds.push_back(archiveBaseName(localStamp(old + seconds(i)), 1));
        touch(olds.back() + ".csv");
        touch(olds.back() + ".png");
    }
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    archive.open();
    const int step = CaptureArchive::kRemovalsPerCapture;
    ASSERT_GT(kOld, 3 * step) << "the fixture must need several captures to come down";
    const auto start = at(2026, 12, 22, 8, 0, 0, 0);
    int removed = 0, held = kOld;
    for (int i = 0; held > 2 || i < 2; ++i) {
        SCOPED_TRACE("capture " + std::to_string(i));
        EXPECT_EQ(keep(archive, i, start + seconds(i)), std::nullopt);
        const int expectedHeld = std::max(2, held + 1 - step);
        removed += held + 1 - expectedHeld;
        held = expectedHeld;
        EXPECT_EQ(static_cast<int>(namesIn(folder, ".png").size()), held);
        // Oldest first: those removed so far are exactly the oldest ones.
        for (int k = 0; k < kOld; ++k) {
            EXPECT_EQ(fs::exists(folder / (olds[k] + ".csv")), k >= removed) << olds[k];
        }
        ASSERT_LT(i, kOld) << "the folder never came down to its bound";
    }
    EXPECT_EQ(readFile(folder / namesIn(folder, ".csv").back()), bytesOf(static_cast<int>(kept.size()) - 1));
}

// Two programs sharing one folder: each counts every capture in it, whoever wrote it.
TEST_F(Archive, TwoArchivesSharingAFolderKeepTheBoundTogether) {
    CaptureArchive first(ArchiveSettings{folder, 5, std::nullopt});
    CaptureArchive second(ArchiveSettings{folder, 5, std::nullopt});
    const auto start = at(2026, 12, 22, 8, 0, 0, 0);
    for (int i = 0; i < 10; ++i) {
        CaptureArchive& archive = i % 2 == 0 ? first : second;
        EXPECT_EQ(keep(archive, i, start + seconds(i)), std::nullopt);
    }
    const auto csv = namesIn(folder, ".csv");
    ASSERT_EQ(csv.size(), 5u);
    EXPECT_EQ(readFile(folder / csv[0]), bytesOf(5)) << "the five newest stay";
    EXPECT_EQ(namesIn(folder, ".png").size(), 5u);
}

// What cannot be removed (a folder named like a capture, holding a file) is said once and
// skipped: it never holds up the removal of the rest.
TEST_F(Archive, AnEntryThatCannotBeRemovedIsSkippedAndSaidOnce) {
    fs::create_directory(folder / "quorvel-20200101-000000.000.csv");
    touch("quorvel-20200101-000000.000.csv/inside");
    touch("quorvel-20200101-000001.000.csv");
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    const auto start = at(2026, 12, 22, 8, 0, 0, 0);
    std::vector<std::optional<std::string>> reports;
    for (int i = 0; i < 4; ++i) reports.push_back(keep(archive, i, start + seconds(i)));
    for (const auto& report : reports) EXPECT_EQ(report, std::nullopt);
    // Only regular files count: the folder is never tried, the old copy goes with the rest.
    const auto csv = namesIn(folder, ".csv");
    EXPECT_EQ(csv, (std::vector<std::string>{"quorvel-20200101-000000.000.csv",
                                             archiveBaseName(localStamp(start + seconds(2)), 1) +
                                                 ".csv",
                                             archiveBaseName(localStamp(start + seconds(3)), 1) +
                                                 ".csv"}));
}

// An old copy nobody may remove (immutable, so that even root cannot): one line the first time,
// then skipped and left out of the count, the rest removed as ever.
TEST_F(Archive, AFileThatCannotBeRemovedIsSkippedAndSaidOnce) {
    touch("quorvel-20200101-000000.000.csv");
    const fs::path stuck = folder / "quorvel-20200101-000000.000.csv";
    const int fd = ::open(stuck.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    if (!immutable) GTEST_SKIP() << "no immutable files here";
    if (::unlink(stuck.c_str()) == 0) GTEST_SKIP() << "an immutable file was removed here";
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    const auto start = at(2026, 12, 22, 8, 0, 0, 0);
    std::vector<std::optional<std::string>> reports;
    for (int i = 0; i < 4; ++i) reports.push_back(keep(archive, i, start + seconds(i)));
    const int clear = ::open(stuck.c_str(), O_RDONLY | O_CLOEXEC);
    flags &= ~FS_IMMUTABLE_FL;
    if (clear >= 0) {
        ::ioctl(clear, FS_IOC_SETFLAGS, &flags);
        ::close(clear);
    }
    ASSERT_TRUE(reports[1]);
    EXPECT_EQ(*reports[1], cp("アーカイブの保存に失敗しました：古い記録を削除できません：") +
                               stuck.string() +
                               cp("：アクセスが拒否されました（以後この記録は飛ばします）\r\n"));
    EXPECT_EQ(reports[0], std::nullopt);
    EXPECT_EQ(reports[2], std::nullopt) << "said once";
    EXPECT_EQ(reports[3], std::nullopt);
    // Two of the program's captures are kept beside the stuck one.
    EXPECT_EQ(namesIn(folder, ".png").size(), 2u);
    EXPECT_EQ(namesIn(folder, ".csv").size(), 3u);
}

// index.csv must be the archive's own regular file inside the folder: a link (even to a file
// elsewhere) or a FIFO is refused with its line, at once, and nothing outside is touched.
TEST_F(Archive, TheIndexMustBeARegularFileInsideTheFolder) {
    const fs::path outside = fs::path(folder.string() + "-outside.csv");
    std::ofstream(outside) << "not the archive's\r\n";
    struct Row {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } rows[] = {
        {"a link to a file outside",
         [&] { fs::create_symlink(outside, folder / "index.csv"); }, "シンボリックリンクは使えません"},
        {"a FIFO nobody reads", [&] { ::mkfifo((folder / "index.csv").c_str(), 0600); },
         "通常のファイルではありません"},
    };
    CaptureArchive archive(ArchiveSettings{folder, 100, std::nullopt});
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove(folder / "index.csv", ignored);
        row.make();
        const auto report = keep(archive, i, at(2026, 12, 22, 8, 0, i, 0));
        ++i;
        EXPECT_EQ(report, cp("アーカイブの保存に失敗しました：索引ファイルに追記できません：") +
                              (folder / "index.csv").string() + cp("：") + cp(row.reason) +
                              "\r\n");
    }
    EXPECT_EQ(readFile(outside), "not the archive's\r\n");
    fs::remove(outside);
}

// Hidden siblings of this program's pattern older than a minute are an unfinished file of a run
// that ended: removed at the first capture; nothing else is.
TEST_F(Archive, OldUnfinishedSiblingsAreRemovedAndNothingElse) {
    touch(".quorvel-1-1.tmp");
    fs::last_write_time(folder / ".quorvel-1-1.tmp",
                        fs::file_time_type::clock::now() - std::chrono::minutes(5));
    touch(".quorvel-1-2.tmp");  // fresh: maybe being written by another program now
    touch(".quorvel-notes.tmp");
    CaptureArchive archive(ArchiveSettings{folder, 100, std::nullopt});
    EXPECT_EQ(keep(archive, 0, at(2026, 12, 22, 8, 0, 0, 0)), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / ".quorvel-1-1.tmp"));
    EXPECT_TRUE(fs::exists(folder / ".quorvel-1-2.tmp"));
    EXPECT_TRUE(fs::exists(folder / ".quorvel-notes.tmp"));
}

// Every cause has a text; one without its own says so with its number.
TEST(ArchiveReasons, EveryCauseHasAText) {
    const TempDir temp("quorvel-archive-reasons");
    const fs::path file = temp.path() / "plain";
    std::ofstream(file) << "x";
    // A folder below a file: the cause is ENOTDIR, never a bare number.
    CaptureArchive archive(ArchiveSettings{file / "archive", 10, std::nullopt});
    const std::string bytes = "c\r\n";
    const std::vector<float> values(3, 0.5f);
    const auto report = archive.archive({bytes, system_clock::now(), 0, values, 1.0f, -1.0f, 50});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find(cp("エラー番号")), std::string::npos) << *report;
}

TEST_F(Archive, AnUnreadableBoundRemovesNothingAndSaysSo) {
    touch("quorvel-20200101-000000.000.csv");
    auto settings = archiveSettings(folder.c_str(), "1O");
    ASSERT_TRUE(settings);
    CaptureArchive archive(*settings);
    EXPECT_EQ(keep(archive, 0, system_clock::now()),
              cp("保存数の設定(QUORVEL_ARCHIVE_KEEP)"
                 "が正しくありません：\"1O\"。古い記録は削除しません\r\n"));
    EXPECT_EQ(namesIn(folder, ".csv").size(), 2u);  // the old copy and the new one
}

// ---- the session file for sigrok's viewers ---------------------------------------------------

// The values sigrok-cli's analog output gives for a session file, in volts ("NAME: 0.50 V DC").
std::vector<double> analogValues(const fs::path& session) {
    std::vector<double> values;
    std::istringstream out(commandOutput("sigrok-cli -i '" + session.string() + "' -O analog"));
    for (std::string line; std::getline(out, line);) {
        const std::size_t colon = line.rfind(": ");
        if (colon == std::string::npos) continue;
        std::istringstream item(line.substr(colon + 2));
        double v = 0.0;
        std::string unit;
        if (!(item >> v >> unit)) continue;
        values.push_back(unit == "mV" ? v / 1000.0 : unit == "kV" ? v * 1000.0 : v);
    }
    return values;
}

TEST_F(Archive, EachCaptureHasASessionFileThatSigrokReadsBackAndTheBoundCountsIt) {
    CaptureArchive archive(ArchiveSettings{folder, 2, std::nullopt});
    std::vector<float> block = {2.5f, -0.0004f, 10.24f, -10.24f, 12.0f, 0.3125f};
    for (int i = 0; i < 200; ++i) block.push_back(static_cast<float>(i) * 0.05f - 5.0f);
    const std::string bytes = cp("ポストトリガ開始位置：3\r\n");
    const auto start = at(2026, 12, 22, 8, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        CaptureRecord record{bytes, start + seconds(i), 3, block, 10.0f, -10.0f, 50};
        record.device = "demo:pattern=sine:amplitude=4";
        record.driver = "sigrok";
        record.samplePeriodMicroseconds = 100.0f;
        fs::path copy;
        ASSERT_EQ(archive.archive(record, &copy), std::nullopt) << i;
        EXPECT_TRUE(fs::is_regular_file(fs::path(copy).replace_extension(".sr"))) << i;
    }
    // The bound of 2 removed the two oldest captures whole, their session files with them.
    const auto sessions = namesIn(folder, ".sr");
    const auto pictures = namesIn(folder, ".png");
    ASSERT_EQ(sessions.size(), 2u);
    ASSERT_EQ(pictures.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fs::path(sessions[i]).stem(), fs::path(pictures[i]).stem());
    }

    const fs::path session = folder / sessions.back();
    const std::vector<double> read = analogValues(session);
    ASSERT_EQ(read.size(), block.size()) << commandOutput("sigrok-cli -i '" + session.string() +
                                                          "' -O analog");
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_NEAR(read[i], block[i], 0.005) << "value " << i;  // printed to two decimals
    }
    // The values as captured, the channel named as the device, the board's rate.
    std::istringstream csv(commandOutput("sigrok-cli -i '" + session.string() + "' -O csv"));
    std::vector<float> exact;
    for (std::string line; std::getline(csv, line);) {
        if (line.empty() || line[0] == ';' || line[0] < '-' || line[0] > '9') continue;
        exact.push_back(std::stof(line));
    }
    ASSERT_EQ(exact.size(), block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_NEAR(exact[i], block[i], 1e-5) << i;  // printed to six significant digits
    }
    const std::string shown = commandOutput("sigrok-cli -i '" + session.string() + "' --show");
    EXPECT_NE(shown.find("Samplerate: 10000\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("- demo:pattern=sine:amplitude=4: analog"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Channels: 1\n"), std::string::npos) << shown;
}

TEST_F(Archive, ASessionFileThatCannotBeWrittenIsSaidAndHoldsUpNothingElse) {
    CaptureArchive archive(ArchiveSettings{folder, 10, std::nullopt});
    const auto when = at(2026, 12, 22, 8, 0, 0, 0);
    const std::string base = archiveBaseName(localStamp(when), 1);
    fs::create_directory(folder / (base + ".sr"));  // a folder stands where it goes
    const std::string bytes = bytesOf(1);
    CaptureRecord record{bytes, when, 0, values, 1.0f, -1.0f, 50};
    record.samplePeriodMicroseconds = 10.0f;
    EXPECT_EQ(archive.archive(record),
              cp("アーカイブの保存に失敗しました：セッションファイルを書き込めません：") +
                  (folder / (base + ".sr")).string() + cp("：同じ名前のファイルがあります\r\n"));
    EXPECT_EQ(readFile(folder / (base + ".csv")), bytes);
    EXPECT_TRUE(fs::is_regular_file(folder / (base + ".png")));
    EXPECT_EQ(lines(readFile(folder / "index.csv")).size(), 2u) << "the capture is indexed";
}

TEST_F(Archive, AnEmptyBlockGetsNoSessionFile) {
    CaptureArchive archive(ArchiveSettings{folder, 10, std::nullopt});
    const std::string bytes = bytesOf(1);
    EXPECT_EQ(archive.archive({bytes, at(2026, 12, 22, 8, 0, 0, 0), 0, {}, 1.0f, -1.0f, 50}),
              std::nullopt);
    EXPECT_EQ(namesIn(folder, ".csv").size(), 1u);
    EXPECT_EQ(namesIn(folder, ".sr").size(), 0u);
}

// ---- the index's columns ----------------------------------------------------------------------

// An index.csv begun before the index named the capture's source keeps getting lines of its own
// columns; once it is moved aside, the new index.csv has every column. No line ever has other
// columns than its file's header.
TEST_F(Archive, AnIndexBegunWithoutTheSourceKeepsItsColumnsUntilItIsMovedAside) {
    const std::string old = indexHeaderWithoutSource() +
                            "2026-12-21T07:00:00.000+09:00,500,1000,0.000,10.240,10.000,-10.000,"
                            "50,quorvel-20261221-070000.000.csv,quorvel-20261221-070000.000.png\r\n";
    std::ofstream(folder / "index.csv", std::ios::binary) << old;
    CaptureArchive archive(ArchiveSettings{folder, 10, std::nullopt, "line3"});
    const auto keepOne = [&](int i) {
        const std::string bytes = bytesOf(i);
        CaptureRecord record{bytes, at(2026, 12, 22, 8, 0, i, 0), 0, values, 1.0f, -1.0f, 50};
        record.device = "AIO000";
        record.driver = "simulated";
        record.samplePeriodMicroseconds = 100.0f;
        EXPECT_EQ(archive.archive(record), std::nullopt);
    };
    const auto columnsAgree = [](const std::string& text) {
        const auto all = lines(text);
        EXPECT_FALSE(all.empty());
        for (const std::string& line : all) {
            EXPECT_EQ(csvFields(line).size(), csvFields(all.front()).size()) << line;
        }
    };
    keepOne(1);
    const std::string kept = readFile(folder / "index.csv");
    EXPECT_EQ(kept.substr(0, old.size()), old) << "the earlier lines stay as they were";
    columnsAgree(kept);
    EXPECT_EQ(lines(kept).size(), 3u);

    fs::rename(folder / "index.csv", folder / "index-old.csv");
    keepOne(2);
    const std::string fresh = readFile(folder / "index.csv");
    EXPECT_EQ(lines(fresh).front() + "\r\n", indexHeader());
    columnsAgree(fresh);
    const auto f = csvFields(lines(fresh).back());
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[10] + "|" + f[11] + "|" + f[12] + "|" + f[13], "line3|AIO000|simulated|100");
}

TEST(ArchiveSettings, TheStationIsTheBrokersStationName) {
    setenv(kArchiveVariable, "/tmp/kept", 1);
    setenv(kStationVariable, "line3-st2", 1);
    const auto named = CaptureArchive::fromEnvironment();
    unsetenv(kStationVariable);
    const auto unnamed = CaptureArchive::fromEnvironment();
    unsetenv(kArchiveVariable);
    ASSERT_TRUE(named && unnamed);
    EXPECT_EQ(named->settings().station, "line3-st2");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(unnamed->settings().station, host);
}

// ---- settings, names, times -------------------------------------------------------------------

TEST(ArchiveSettings, ComeFromTheTwoTexts) {
    struct Row {
        const char* folder;
        const char* keep;
        bool on;
        std::int64_t bound;
        std::optional<std::string> badKeep;
    };
    const Row rows[] = {
        {nullptr, "5", false, 0, std::nullopt},
        {"", nullptr, false, 0, std::nullopt},
        {"dir", nullptr, true, 10000, std::nullopt},
        {"dir", "5", true, 5, std::nullopt},
        {"dir", "1", true, 1, std::nullopt},
        {"dir", "0", true, 10000, "0"},
        {"dir", "-3", true, 10000, "-3"},
        {"dir", "12x", true, 10000, "12x"},
        {"dir", "", true, 10000, ""},
        {"dir", " 5", true, 10000, " 5"},
        {"dir", "99999999999999999999", true, 10000, "99999999999999999999"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.folder ? r.folder : "(unset)") + " / " +
                     (r.keep ? r.keep : "(unset)"));
        const auto s = archiveSettings(r.folder, r.keep);
        ASSERT_EQ(s.has_value(), r.on);
        if (!s) continue;
        EXPECT_EQ(s->folder, fs::path(r.folder));
        EXPECT_EQ(s->keep, r.bound);
        EXPECT_EQ(s->badKeep, r.badKeep);
    }
}

TEST(ArchiveSettings, TheDialogTakesThemFromTheEnvironmentWhenItIsMade) {
    setenv(kArchiveVariable, "/tmp/kept", 1);
    setenv(kArchiveKeepVariable, "7", 1);
    const CQuorvelDlg on;
    unsetenv(kArchiveVariable);
    unsetenv(kArchiveKeepVariable);
    const CQuorvelDlg off;
    ASSERT_TRUE(on.m_station.parts.archive.has_value());
    EXPECT_EQ(on.m_station.parts.archive->settings().folder, fs::path("/tmp/kept"));
    EXPECT_EQ(on.m_station.parts.archive->settings().keep, 7);
    EXPECT_FALSE(off.m_station.parts.archive.has_value());
}

TEST(ArchiveNames, NamesAndIndexTimesCarryTheLocalTimeToTheMillisecond) {
    struct Row {
        const char* zone;
        system_clock::time_point when;
        int suffix;
        const char* name;
        const char* iso;
    };
    const Row rows[] = {
        {"UTC0", at(2026, 12, 22, 7, 45, 1, 123), 1, "quorvel-20261222-074501.123",
         "2026-12-22T07:45:01.123+00:00"},
        {"JST-9", at(2026, 12, 22, 20, 0, 0, 5), 1, "quorvel-20261223-050000.005",
         "2026-12-23T05:00:00.005+09:00"},
        {"EST5", at(2027, 1, 1, 3, 59, 59, 999), 2, "quorvel-20261231-225959.999-2",
         "2026-12-31T22:59:59.999-05:00"},
        {"IST-5:30", at(2026, 3, 1, 0, 0, 0, 0), 12, "quorvel-20260301-053000.000-12",
         "2026-03-01T05:30:00.000+05:30"},
    };
    const char* saved = getenv("TZ");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.zone);
        setenv("TZ", r.zone, 1);
        tzset();
        const LocalStamp stamp = localStamp(r.when);
        EXPECT_EQ(archiveBaseName(stamp, r.suffix), r.name);
        EXPECT_EQ(isoTime(stamp), r.iso);
    }
    if (previous) {
        setenv("TZ", previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(ArchiveIndex, ALineHoldsTheCapturesFigures) {
    const std::vector<float> values = {2.5f, -0.0004f, 10.24f, std::nanf(""), -3.25f};
    const CaptureRecord record{"", {}, 3, values, 10.0f, -10.0f, 30};
    LocalStamp stamp;
    stamp.year = 2026, stamp.month = 12, stamp.day = 22, stamp.hour = 7, stamp.minute = 45;
    stamp.second = 1, stamp.millisecond = 123, stamp.utcOffsetMinutes = 60;
    const std::string figures =
        "2026-12-22T07:45:01.123+01:00,3,5,-3.250,10.240,10.000,-10.000,30,a.csv,a.png";
    EXPECT_EQ(indexLine(record, stamp, "a.csv", "a.png", "line3", IndexColumns::WithoutSource),
              figures + "\r\n");
    EXPECT_EQ(indexLine(record, stamp, "a.csv", "a.png"), figures + ",,,,\r\n")
        << "a record that names no source leaves its four columns empty";
    const CaptureRecord empty{"", {}, 0, {}, 1.0f, 2.0f, 100};
    EXPECT_EQ(fields(indexLine(empty, stamp, "b.csv", "b.png"))[3], "");
}

// ---- the picture ------------------------------------------------------------------------------

TEST(ArchivePicture, TheCaptionNamesTheTimeWithItsOffsetTheDeviceTheDriverAndTheSamplePeriod) {
    const std::vector<float> values = {2.5f, 12.0f};
    const std::string bytes = cp("ポストトリガ開始位置：1\r\n2.500\r\n12.000\r\n");
    CaptureRecord record{bytes, {}, 1, values, 10.0f, -10.0f, 50};
    LocalStamp stamp;
    stamp.year = 2026, stamp.month = 12, stamp.day = 22, stamp.hour = 7, stamp.minute = 45;
    stamp.second = 1, stamp.millisecond = 123, stamp.utcOffsetMinutes = 9 * 60;
    const ArchiveCaption bare = archiveCaption(record, stamp);
    EXPECT_EQ(bare.first, cp("2026-12-22 07:45:01.123 UTC+09:00    ポストトリガ開始位置：1"));
    EXPECT_EQ(bare.source, "") << "a record that names no device names none";
    EXPECT_EQ(bare.details, cp("値 2個    最小 2.500V    最大 12.000V    プリトリガ 50%"));

    record.device = cp("ＡＩＯ０００");
    record.driver = "simulated";
    record.samplePeriodMicroseconds = 100.0f;
    stamp.utcOffsetMinutes = -(5 * 60 + 30);
    const ArchiveCaption full = archiveCaption(record, stamp);
    EXPECT_EQ(full.first, cp("2026-12-22 07:45:01.123 UTC-05:30    ポストトリガ開始位置：1"));
    EXPECT_EQ(full.source, cp("デバイス ＡＩＯ０００（simulated）"));
    EXPECT_EQ(full.details, bare.details + cp("    サンプル周期 100μs"));
}

// The drift from -9.684 to -10.065 V against +/-10 V: over the full range it is a flat line, so
// a second panel below shows the values and the lower limit they crossed, larger.
TEST(ArchivePicture, ADriftPastALimitShowsLargerBelowTheFullRange) {
    const PictureLayout layout;
    std::vector<float> drift(1000);
    for (int i = 0; i < 1000; ++i) drift[static_cast<std::size_t>(i)] = -9.684f - 0.381f * i / 999.0f;
    const auto panels = archivePanels(drift, 10.0f, -10.0f, layout);
    ASSERT_EQ(panels.size(), 2u);
    const PlotPanel& full = panels[0];
    const PlotPanel& near = panels[1];
    EXPECT_EQ(full.rect.top, layout.plot.top);
    EXPECT_EQ(near.rect.bottom, layout.plot.bottom);
    EXPECT_LT(full.rect.bottom, near.rect.top);
    EXPECT_LT(full.range.low, -10.065);
    EXPECT_GT(full.range.high, 10.0);
    EXPECT_LT(near.range.low, -10.065);
    EXPECT_GT(near.range.high, -9.684);
    EXPECT_LT(near.range.high, 0.0) << "the upper limit is left to the full range";

    CaptureRecord record{"", {}, 500, drift, 10.0f, -10.0f, 50};
    record.samplePeriodMicroseconds = 100.0f;
    const Picture picture = drawCapturePicture(record, LocalStamp{}, layout);
    const int w = layout.plot.Width();
    const float xs = horizontalScale(w, 1000);
    const auto rowIn = [](const PlotPanel& p, double v) {
        return p.rect.top + archiveRow(v, p.range, p.rect.Height());
    };
    // The trace falls over most of the lower panel's height, and meets the lower limit's line
    // where it crosses it.
    const int firstRow = rowIn(near, drift[1]);
    const int lastRow = rowIn(near, drift[999]);
    EXPECT_GT(lastRow - firstRow, near.rect.Height() * 3 / 4);
    EXPECT_EQ(picture.pixel(layout.plot.left + sampleColumn(1, xs), firstRow), kArchiveTraceColor);
    EXPECT_EQ(picture.pixel(layout.plot.left + sampleColumn(999, xs), lastRow), kArchiveTraceColor);
    EXPECT_EQ(picture.pixel(layout.plot.left + 2, rowIn(near, -10.0)), kArchiveLimitColor);
    // Both limits are lines in the full range.
    EXPECT_EQ(picture.pixel(layout.plot.left + w / 4, rowIn(full, 10.0)), kArchiveLimitColor);
    EXPECT_EQ(picture.pixel(layout.plot.left + w / 4, rowIn(full, 0.0)), kArchiveZeroColor);

    // An excursion that fills the window needs no second panel.
    std::vector<float> big(1000, 2.0f);
    std::fill(big.begin() + 500, big.end(), 10.24f);
    EXPECT_EQ(archivePanels(big, 10.0f, -10.0f, layout).size(), 1u);
}

TEST(ArchivePicture, ZeroVoltsIsDrawnOnlyWhereItIsInRange) {
    const PictureLayout layout;
    const CRect& plot = layout.plot;
    const auto zeroPixels = [&](const std::vector<float>& values, float upper, float lower) {
        CaptureRecord record{"", {}, 0, values, upper, lower, 0};
        const Picture picture = drawCapturePicture(record, LocalStamp{}, layout);
        int count = 0;
        for (int x = plot.left; x <= plot.right; ++x) {
            for (int y = plot.top; y <= plot.bottom; ++y) {
                count += picture.pixel(x, y) == kArchiveZeroColor;
            }
        }
        return count;
    };
    EXPECT_GT(zeroPixels(std::vector<float>(100, 3.0f), 5.0f, -3.0f), plot.Width() / 2);
    EXPECT_EQ(zeroPixels(std::vector<float>(100, 7.0f), 8.0f, 5.0f), 0);
}

TEST(ArchivePicture, TheWholeDeviceStringIsKeptOnAtMostTwoLines) {
    const PictureLayout layout;
    const int width = layout.width - 16;
    const Picture picture(layout.width, layout.height, RGB(255, 255, 255));
    std::string longest = "demo:pattern=sine";
    while (longest.size() < 255) longest += ":amplitude=4";
    longest.resize(255);
    const std::string rows[] = {
        cp("デバイス AIO000（simulated）"),
        cp("デバイス demo:pattern=sine:amplitude=4:analog_channels=1:logic_channels=0:"
           "offset=0.5:period=100:conn=1.5（sigrok）"),
        cp("デバイス ") + longest + cp("（sigrok）"),
        cp("デバイス ＡＩＯ０００ＡＩＯ０００ＡＩＯ０００ＡＩＯ０００ＡＩＯ０００ＡＩＯ０００ＡＩＯ０００ＡＩ"
           "Ｏ０００ＡＩＯ０００ＡＩＯ０００ＡＩＯ０００（simulated）"),
    };
    for (const std::string& source : rows) {
        SCOPED_TRACE(utf8FromCp932(source));
        const SourceLines lines = archiveSourceLines(picture, source, width);
        ASSERT_GE(lines.lines.size(), 1u);
        ASSERT_LE(lines.lines.size(), 2u);
        std::string joined;
        for (const std::string& line : lines.lines) {
            EXPECT_LE(picture.textWidth(line, lines.pixelSize), width);
            joined += line;
        }
        EXPECT_EQ(joined, source);
    }
}

TEST(ArchivePicture, TheTimeAxisStepsByOneTwoOrFiveTimesAPowerOfTen) {
    const std::pair<double, double> rows[] = {
        {100.0, 10.0},    // 1000 samples of 100 us
        {99.9, 10.0},     // 999 samples of them, the last tick at the block's end
        {101.0, 20.0},    // just over ten steps of 10
        {30.0, 5.0},      // 300 samples
        {1.0, 0.1},       // 1000 samples of 1 us
        {0.04, 0.005},    // 400 samples of 100 ns
        {2000.0, 200.0},  // 1000 samples of 2 ms
    };
    for (const auto& [span, step] : rows) {
        SCOPED_TRACE(span);
        EXPECT_DOUBLE_EQ(archiveTickStep(span), step);
    }
}

// Every picture marks the trigger with a triangle above the plot, pointing at the trigger's
// column: at a share of 0 % the dotted line runs along the plot's left edge, and the triangle still
// shows. The time axis puts 0 ms at that column, in the marker's blue.
TEST(ArchivePicture, ATriangleAboveThePlotAndTheAxisZeroStandAtTheTriggerInEveryPicture) {
    const PictureLayout layout;
    const CRect& plot = layout.plot;
    const int w = plot.Width();
    const int h = plot.Height();
    for (const std::int32_t trigger : {0, 1, 500, 999}) {
        SCOPED_TRACE(trigger);
        const std::vector<float> values(1000, 1.0f);
        CaptureRecord record{"", {}, trigger, values, 10.0f, -10.0f, 50};
        record.samplePeriodMicroseconds = 100.0f;
        const Picture picture = drawCapturePicture(record, LocalStamp{}, layout);
        const int x = plot.left + archiveMarkerColumn(trigger, 1000, w);
        const auto blue = [&](int px, int py) {
            return picture.pixel(px, py) == kArchiveMarkerColor;
        };
        EXPECT_TRUE(blue(x, plot.top - 2)) << "the apex, just above the upper limit";
        for (int dx = -5; dx <= 5; ++dx) EXPECT_TRUE(blue(x + dx, plot.top - 7)) << dx;
        EXPECT_FALSE(blue(x - 6, plot.top - 7));
        EXPECT_FALSE(blue(x + 6, plot.top - 7));
        EXPECT_EQ(archiveTimeColumn(0.0, trigger, 1000, 100.0f, w),
                  archiveMarkerColumn(trigger, 1000, w));
        EXPECT_TRUE(blue(x, plot.top + h + 5)) << "the axis's 0 ms tick";
    }
    // The axis runs over the block: its first sample is at -trigger x period.
    EXPECT_EQ(archiveTimeColumn(-50.0, 500, 1000, 100.0f, w), 0);
    EXPECT_EQ(archiveTimeColumn(10.0, 500, 1000, 100.0f, w),
              sampleColumn(600, horizontalScale(w, 1000)));
}

}  // namespace
}  // namespace quorvel::test
